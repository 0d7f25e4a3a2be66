/*
 * Provides a pad that records mouse strokes and exports them as PNG, a tool bar that edits a
 * dataset, and an event filter that moves or stretches an editor when its parent resizes. The pad
 * keeps its drawing as one path, from which both the screen and the image are rendered. The bar's
 * actions work on whichever dataset is set when they are clicked. The filter computes from sizes
 * recorded at its creation, so the editor must be placed before vxKeepAnchors is called.
 */
#include "app/core/masterdata/user_fields.h"

#include "app/core/data_module_main.h"
#include "platform/data/dataset.h"
#include "platform/data/errors.h"

#include <QAction>
#include <QEvent>
#include <QBuffer>
#include <QMouseEvent>
#include <QPainter>
#include <QToolBar>
#include <QVBoxLayout>

namespace vx {

// --- signature pad ------------------------------------------------------------------------------------

TVxSignaturePad::TVxSignaturePad(QWidget* parent) : QWidget(parent) {
    setFixedSize(300, 100);
    setMouseTracking(false);
    // Qt no longer erases the background for this widget, so paintEvent must cover the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The path stores no pen of its own, so a new width or colour also applies to strokes already
// drawn, from the next paint.
void TVxSignaturePad::SetPen(double width, const QColor& color) {
    penWidth_ = width;
    penColor_ = color;
}

void TVxSignaturePad::Clear() {
    path_ = QPainterPath();
    update();
}

// Renders the path again on a white image of the widget's size, 300 by 100, without the border or
// the prompt text.
QByteArray TVxSignaturePad::ToPNG() const {
    QImage image(size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(penColor_, penWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path_);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void TVxSignaturePad::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(0xC0, 0xC0, 0xC0));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    // A path holding just a moveTo still counts as empty, so it is the short line added on a press
    // that hides the prompt.
    if (path_.isEmpty()) {
        p.drawText(rect(), Qt::AlignCenter, Text);
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(penColor_, penWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path_);
}

void TVxSignaturePad::mousePressEvent(QMouseEvent* event) {
    path_.moveTo(event->position());
    path_.lineTo(event->position() + QPointF(0.1, 0.1));  // a dot is a mark too
    update();
}

void TVxSignaturePad::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        path_.lineTo(event->position());
        update();
    }
}

void TVxSignaturePad::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (OnLeave) {
        OnLeave();
    }
}

// --- navigator bar ------------------------------------------------------------------------------------

TVxFormHelpers::TVxFormHelpers(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FormHelpers"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 0);
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBarHelpers"));
    layout->addWidget(ToolBar);
    auto add = [this](const char* name, const char* caption, std::function<void(DataSet&)> run) {
        QAction* a = ToolBar->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        // dataSet_ is read at the click, not when the action is made, so the action follows a
        // later change of dataset and does nothing while it is missing or closed.
        connect(a, &QAction::triggered, this, [this, run] {
            if (dataSet_ && dataSet_->Active()) {
                try {
                    run(*dataSet_);
                } catch (const EDatabaseError&) {
                    // A post refused by the dataset leaves the row being edited.
                }
            }
        });
    };
    add("LiveBindingsBindNavigateInsert1", "Crear", [this](DataSet&) { LiveBindingsBindNavigateInsert1Execute(); });
    add("LiveBindingsBindNavigateEdit1", "Modificar", [](DataSet& d) { d.Edit(); });
    add("LiveBindingsBindNavigateDelete1", "Eliminar", [](DataSet& d) {
        if (!d.IsEmpty()) {
            d.Delete();
        }
    });
    add("LiveBindingsBindNavigatePost1", "Aceptar", [](DataSet& d) {
        if (d.State() == DataSetState::Edit || d.State() == DataSetState::Insert) {
            d.Post();
        }
    });
    add("LiveBindingsBindNavigateCancel1", "Cancelar", [](DataSet& d) { d.Cancel(); });
    // Called last so that SetMainConfig receives the bar with its actions already in place.
    FormCreate();
}

void TVxFormHelpers::FormCreate() {
    if (DataModuleMain) {
        DataModuleMain->SetMainConfig(this);
    }
}

void TVxFormHelpers::LiveBindingsBindNavigateInsert1Execute() {
    if (dataSet_ && dataSet_->Active()) {
        dataSet_->Append();
    }
}

namespace {

// Keeps an editor's distance to the sides of its parent that "Anchors" names as the parent resizes.
class AnchorKeeper : public QObject {
public:
    AnchorKeeper(QWidget* editor, const QString& anchors)
        : QObject(editor),
          editor_(editor),
          left_(anchors.contains(QLatin1String("Left"))),
          top_(anchors.contains(QLatin1String("Top"))),
          right_(anchors.contains(QLatin1String("Right"))),
          bottom_(anchors.contains(QLatin1String("Bottom"))) {
        editor->parentWidget()->installEventFilter(this);
        Remember();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched == editor_->parentWidget()) {
            const QSize now = editor_->parentWidget()->size();
            const int dx = now.width() - parent_.width();
            const int dy = now.height() - parent_.height();
            // Each resize starts from the recorded geometry, so changes do not accumulate. For an
            // editor at left 10, width 100, in a parent growing from 200 to 260 wide, Left and
            // Right give width 160, while Right alone gives left 70. With both, a parent 50 wide
            // stops the width at 10, and it returns to 100 when the parent is 200 again.
            QRect g = geometry_;
            if (right_ && left_) {
                g.setWidth(qMax(10, g.width() + dx));
            } else if (right_) {
                g.moveLeft(g.left() + dx);
            }
            if (bottom_ && top_) {
                g.setHeight(qMax(10, g.height() + dy));
            } else if (bottom_) {
                g.moveTop(g.top() + dy);
            }
            editor_->setGeometry(g);
        }
        return false;
    }

private:
    void Remember() {
        geometry_ = editor_->geometry();
        parent_ = editor_->parentWidget()->size();
    }
    QWidget* editor_;
    bool left_, top_, right_, bottom_;
    QRect geometry_;
    QSize parent_;
};

}  // namespace

void vxKeepAnchors(QWidget* editor, const QString& anchors) {
    if (editor && editor->parentWidget()) {
        // The editor is the keeper's QObject parent, so the keeper is deleted with it.
        new AnchorKeeper(editor, anchors);
    }
}

}  // namespace vx
