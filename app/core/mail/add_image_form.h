// The image-insertion dialog of the composer: a file (linked or embedded) or a web address, at the
// caret, floating left or right, or as the background of the caret's element or one of its ancestors.
#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QRadioButton;
class QTextEdit;
class QToolButton;

namespace vx {

class TAddImageForm : public QDialog {
    Q_OBJECT

public:
    explicit TAddImageForm(QWidget* owner);

    QPointer<QTextEdit> HtmlEditor;  // the editor to insert into

    QLineEdit* FileNameEdit = nullptr;
    QToolButton* ButtonBrowse = nullptr;
    QLineEdit* UrlEdit = nullptr;
    QRadioButton* RadioCursor = nullptr;      // "Al cursor"
    QRadioButton* RadioLeft = nullptr;        // "Izquierda"
    QRadioButton* RadioRight = nullptr;       // "Derecha"
    QRadioButton* RadioBackground = nullptr;  // "Fondo"
    QComboBox* ElementCombo = nullptr;
    QCheckBox* CheckEmbed = nullptr;  // "Incrustar imagen en el documento"
    QDoubleSpinBox* SpinWidth = nullptr;
    QDoubleSpinBox* SpinHeight = nullptr;

    // The tag names of the caret's nearest block element and its ancestors below "html"; the first chosen.
    void FillElements();
    // The image source the dialog would insert: the file as a file URL, or the web address.
    QString ImageSource() const;
    void ButtonOKClick();

private:
    void ApplyBackground(const QString& source);
};

}  // namespace vx
