// The splash window shown while the program starts.
#pragma once

#include <QWidget>

namespace vx {

class TFormSplash : public QWidget {
    Q_OBJECT

public:
    explicit TFormSplash(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vx
