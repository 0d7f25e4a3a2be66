// The program's main window: the ribbon and the container of the open lists.
#pragma once

#include <QMainWindow>

class QLabel;
class QTabWidget;

namespace vx {

class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);

    QTabWidget* TabControlRibbon = nullptr;
    QTabWidget* TabControlContainer = nullptr;
    QLabel* ImagenFondo = nullptr;

signals:
    // Emitted once, the first time the window has been shown.
    void Shown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool shown_ = false;
};

}  // namespace vx
