// The application object: an error that leaves an event handler is shown instead of ending the program.
#pragma once

#include <QApplication>

namespace vx {

class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace vx
