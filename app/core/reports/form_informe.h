// The report parameter window, built at run time from the report's parameter definition.
#pragma once

#include "platform/data/client_dataset.h"

#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QFormLayout;
class QMainWindow;
class QPushButton;

namespace vx {

class Query;
class TMainForm;

// One line of a parameter definition or of a preset text: "Name=Value" items separated by ","
// only, an item holding a comma written in double quotes as a whole (an inner quote doubled).
// Names are answered as written; look them up without regard to case.
std::vector<std::pair<QString, QString>> ParseDelimitedItems(const QString& line);

class TVxFormInforme : public QWidget {
    Q_OBJECT

public:
    explicit TVxFormInforme(QWidget* parent = nullptr);
    ~TVxFormInforme() override;

    // Builds the editors and the parameter record of report sReport, then applies the preset
    // values sDefaultValues ("Name=Value,..."). Call once, before the window is shown.
    void BuildForm(const QString& sReport, const QString& sDefaultValues);

    QString sFile;    // the report's template: key + ".fr3"
    QString sFilter;  // the report key
    vx::ClientDataSet ClientDataSetParams;
    QWidget* wwRecordViewPanel = nullptr;
    QPushButton* ButtonOk = nullptr;
    QPushButton* Button1 = nullptr;
    QAction* ActionClose = nullptr;

    // What a panel row edits.
    enum class EditorKind { Text, List, Lookup, Date, Check, None };
    struct PanelRow {
        QString name;
        QString caption;
        EditorKind kind = EditorKind::None;
        QWidget* editor = nullptr;
        QStringList choices;  // List
    };
    const std::vector<PanelRow>& Rows() const { return rows_; }
    // The panel's rows, its fixed first row included.
    int PanelRowCount() const { return static_cast<int>(rows_.size()) + 1; }

    void ButtonOkClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void EditorsToFields();
    void FieldsToEditors();

    std::vector<PanelRow> rows_;
    std::vector<std::unique_ptr<vx::Query>> lookups_;
    QFormLayout* form_ = nullptr;
};

// Has the main window's report actions open parameter windows.
void InstallReportWindows();
// What a report action does: a new parameter window owned by main, captioned as Sender.
TVxFormInforme* ShowReportWindow(QWidget* main, const QString& caption, const QString& sReport, const QString& sValues);

}  // namespace vx
