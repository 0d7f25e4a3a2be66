// The list form's record actions: a record added, changed, copied or deleted through the edit form,
// the changes saved (or refused, or cancelled) and the master's data-change script.
#include "app/core/forms/form_list.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/forms/form_edit.h"
#include "platform/data/errors.h"

#include <QWidget>

namespace vx {

namespace {

// An empty reason leaves just the fixed sentence. Otherwise the reason follows on a line of its
// own and both are localised as one text.
QString RefusedText(const QString& reason) {
    QString text = QStringLiteral("No se han podido guardar los cambios.");
    if (!reason.isEmpty()) {
        text += QLatin1Char('\n') + reason;
    }
    return DataModuleMain ? DataModuleMain->vxLocalize(text) : text;
}

// Copies every record source holds now into destination, the key field taking keyValue; nested
// detail rows follow their record the same way.
void CopyDataSet(DataSet& source, DataSet& destination, const QString& keyField, const QString& keyValue) {
    // Counted before the first insert, because for a copy the source is a clone of the destination
    // and may come to hold the new records too. With one record the loop runs once, even if the
    // clone then shows two.
    const int count = source.RecordCount();
    source.First();
    for (int n = 0; n < count && !source.Eof(); ++n) {
        destination.DisableControls();
        destination.Insert();
        for (int i = 0; i < source.FieldCount(); ++i) {
            Field* from = source.Fields(i);
            Field* to = destination.FindField(from->FieldName());
            if (!to) {
                continue;
            }
            // Tested before the read-only and auto-increment checks, so the key takes its new
            // value even when its field is one of those.
            if (from->FieldName().compare(keyField, Qt::CaseInsensitive) == 0) {
                to->SetAsString(keyValue);
            } else if (!to->ReadOnly && from->DataType() != FieldType::AutoInc && !from->IsAutoInc) {
                if (from->IsDataSetField()) {
                    if (to->IsDataSetField()) {
                        // The nested rows get the same keyField and keyValue, so a detail field
                        // with the key's name points at the new record, not at the copied one.
                        CopyDataSet(*from->NestedDataSet, *to->NestedDataSet, keyField, keyValue);
                    }
                } else {
                    to->SetValue(from->Value());
                }
            }
        }
        destination.Post();
        destination.EnableControls();
        source.Next();
    }
}

}  // namespace

// Starts one record action: reads the chosen record afresh into ClientDataSetMaster, puts it in
// the state the action needs and shows the edit form. A Tag other than raNone or a disabled
// PanelContainer means that an action is still in progress. vxApplyUpdates later saves or drops
// the result.
void TVxDBFormList::DataSetAction(const QString& sAction) {
    if (Tag != raNone || !PanelContainer->isEnabled()) {
        return;  // one action at a time
    }
    Tag = raNone;
    ClientDataSetMaster.Tag = raNone;
    if (pFormEdit) {
        pFormEdit->Tag = raNone;
    }
    // Locks the list during the action. The early returns below unlock it again; after them it
    // stays locked until vxApplyUpdates saves or cancels.
    PanelContainer->setEnabled(false);

    if (sAction == QLatin1String("INSERT")) {
        // An insert has no record to read, so this text takes the place of a key in the query.
        sOldKeyValue = QStringLiteral("NULL");
    } else {
        Field* key = QueryMaster.FindField(sClave);
        sOldKeyValue = key ? key->AsString() : QString();
    }
    try {
        QMaster.Close();
        QMaster.ParamByName(sClave).SetAsString(sOldKeyValue);
        if (!sClave2.isEmpty()) {
            Field* second = QueryMaster.FindField(sClave2);
            QMaster.ParamByName(sClave2).SetAsString(second ? second->AsString() : QString());
        }
        ClientDataSetMaster.Close();
        ClientDataSetMaster.Open();
        // The key names are joined by a semicolon: ID and LINEA give "ID;LINEA", while an empty
        // sClave2 leaves "ID".
        SetPrimaryKeys(sClave + (sClave2.isEmpty() ? QString() : QLatin1Char(';') + sClave2));
    } catch (const std::exception& error) {
        ClientDataSetMaster.Close();
        PanelContainer->setEnabled(true);
        vxShowException(error);
        return;
    }

    // No row for the key of a listed record means it has gone since the list was read. An insert
    // is exempt, having no record to find.
    if (sAction != QLatin1String("INSERT") && ClientDataSetMaster.IsEmpty()) {
        vxMessage(MsgKind::Information,
                  DataModuleMain ? DataModuleMain->vxLocalize(QStringLiteral("El registro ha sido eliminado."))
                                 : QStringLiteral("El registro ha sido eliminado."));
        ClientDataSetMaster.Close();
        Tag = raNone;
        PanelContainer->setEnabled(true);
        return;
    }

    int code = raNone;
    if (sAction == QLatin1String("INSERT")) {
        code = raCreate;
        // Set before Insert because OnNewRecord runs inside that call and would otherwise still
        // find raNone.
        ClientDataSetMaster.Tag = code;
        ClientDataSetMaster.Insert();  // its OnNewRecord gives the auto-increment fields their values
        QString key = DataModuleMain ? DataModuleMain->vxGetNextDataBaseId(sTabla, sClave, QString()) : QString();
        if (key.isEmpty()) {
            key = sFirstID;
        }
        ClientDataSetMaster.FieldByName(sClave)->SetAsString(key);
    } else if (sAction == QLatin1String("UPDATE")) {
        code = raChange;
        ClientDataSetMaster.Edit();
    } else if (sAction == QLatin1String("DELETE")) {
        if (const QString refusal = DeleteRefusal(); !refusal.isEmpty()) {
            vxMessage(MsgKind::Error, refusal);
            ClientDataSetMaster.Close();
            Tag = raNone;
            PanelContainer->setEnabled(true);
            UpdateActions();
            return;
        }
        // Only the action is noted here. The record stays until the form is accepted and
        // vxApplyUpdates deletes it.
        code = raDelete;
    } else if (sAction == QLatin1String("COPY")) {
        ClientDataSet clone;
        clone.CloneCursor(ClientDataSetMaster);
        QString key = DataModuleMain ? DataModuleMain->vxGetNextDataBaseId(sTabla, sClave, QString()) : QString();
        if (key.isEmpty()) {
            key = QStringLiteral("0");
        }
        CopyDataSet(clone, ClientDataSetMaster, sClave, key);
        clone.Close();
        // CopyDataSet has already posted the copy, so it is reopened for the user to change. The
        // code is raCreate because a copy is saved the same way as a new record.
        ClientDataSetMaster.Edit();
        code = raCreate;
    }
    Tag = code;
    ClientDataSetMaster.Tag = code;
    if (pFormEdit) {
        pFormEdit->Tag = code;
        // Indexed by code, so the order relies on raNone, raCreate, raChange and raDelete being 0
        // to 3. A list titled Clientes shows "Clientes » Modificar" for an update.
        static const char* suffixes[] = {"", " » Crear", " » Modificar", " » Eliminar"};
        pFormEdit->setWindowTitle(windowTitle() + QString::fromUtf8(suffixes[code]));
        pFormEdit->sOldKeyValue = sOldKeyValue;
    }
    if (DataModuleMain) {
        DataModuleMain->bLoading = false;
    }
    UpdateActions();
    if (pFormEdit) {
        pFormEdit->show();
    }
}

// Carries the saved values from ClientDataSetMaster's current record to QueryMaster's. The caller
// must have put QueryMaster in insert or edit state and must post afterwards. Nested details and
// fields found on one side only are left alone.
void TVxDBFormList::Mirror() {
    for (int i = 0; i < QueryMaster.FieldCount(); ++i) {
        Field* to = QueryMaster.Fields(i);
        if (to->IsDataSetField()) {
            continue;
        }
        Field* from = ClientDataSetMaster.FindField(to->FieldName());
        if (!from || from->IsDataSetField()) {
            continue;
        }
        // Null is compared separately, since a null and an empty text can read as the same string.
        if (from->AsString() != to->AsString() || from->IsNull() != to->IsNull()) {
            // The value itself, not its text, so numbers and dates keep every digit.
            to->SetValue(from->Value());
        }
    }
}

// Ends the action that DataSetAction began. It answers true when the changes were saved or there
// was nothing to save, and false when they were refused; then Tag and the locked panel stay as
// they are, so the user can correct the record and try again.
bool TVxDBFormList::vxApplyUpdates() {
    const int code = Tag;
    if (!pFormEdit || pFormEdit->ModalResult() != mrOk || code == raNone) {
        PanelContainer->setEnabled(true);
        Tag = raNone;
        UpdateActions();
        return true;
    }
    auto refused = [](const QString& reason) {
        vxMessage(MsgKind::Error, RefusedText(reason));
        return false;
    };
    try {
        if (code == raCreate || code == raChange) {
            // Posts the pending insert or edit, so that the record is among the changes
            // ApplyUpdates sends.
            ClientDataSetMaster.CheckBrowseMode();
        }
        if (code == raCreate) {
            // The key was chosen when the form opened and may have been taken since, so it is
            // checked just before saving.
            AvoidKeyViolation();
        }
        if (code == raDelete) {
            ClientDataSetMaster.Delete();
        }
        if (ClientDataSetMaster.ApplyUpdates(0) != 0) {
            // Read before CancelUpdates, so that undoing the delete cannot disturb the reason.
            const QString reason = ClientDataSetMaster.LastApplyError();
            if (code == raDelete) {
                ClientDataSetMaster.CancelUpdates();  // the record comes back for the user to see
            }
            return refused(reason);
        }
    } catch (const EDatabaseError& error) {
        if (code == raDelete && ClientDataSetMaster.Active()) {
            ClientDataSetMaster.CancelUpdates();
        }
        return refused(error.Message());
    }

    PanelContainer->setEnabled(true);
    // The list repeats the saved change on its own row instead of being read again. For a change
    // or a delete QueryMaster must still stand on the record the action started from.
    if (code == raCreate) {
        QueryMaster.Insert();
        Mirror();
        QueryMaster.Post();
    } else if (code == raChange) {
        QueryMaster.Edit();
        Mirror();
        QueryMaster.Post();
    } else if (code == raDelete) {
        QueryMaster.Delete();
    }
    if ((code == raCreate || code == raChange) && pDataSetToUpdate) {
        pDataSetToUpdate->Close();
        pDataSetToUpdate->Open();
    }
    Tag = raNone;
    ClientDataSetMaster.Tag = raNone;
    UpdateActions();
    return true;
}

bool TVxDBFormList::AvoidKeyViolation() {
    if (Tag != raCreate || !DataModuleMain) {
        return false;
    }
    // The vx:: prefix is needed: the bare name would find this method again, not the free
    // function.
    return vx::AvoidKeyViolation(
        ClientDataSetMaster, DataSetProvider, sTabla, sClave,
        [this](const QString& condition) { return DataModuleMain->vxGetNextDataBaseId(sTabla, sClave, condition); });
}

// Reads the list's row, not the record being edited. A closed query or an unknown field gives an
// invalid QVariant.
QVariant TVxDBFormList::vxGetCurrentValue(const QString& sFieldName) const {
    Field* f = QueryMaster.Active() ? QueryMaster.FindField(sFieldName) : nullptr;
    return f ? f->Value() : QVariant();
}

void TVxDBFormList::DataSourceMasterDataChange(const QStringList* request, Field* field) {
    if (!request && !field) {
        return;
    }
    DataChangeRequest r;
    if (request) {
        // RunDataChange splits the text at the same line breaks, so the first two entries come
        // back as the two script arguments.
        r.Text = request->join(QLatin1Char('\n'));
    } else {
        r.DataSet = field->DataSet();
        r.FieldName = field->FieldName();
    }
    dataChanged_->Request(std::move(r));
}

void TVxDBFormList::RunDataChange(const DataChangeRequest& request) {
    if (!vxScript) {
        return;
    }
    if (!request.Text.isNull()) {
        const QStringList lines = request.Text.split(QLatin1Char('\n'));
        // value() gives an empty string for a missing line, so a request of one line still runs.
        RunScript(*vxScript, lines.value(0), lines.value(1));
        return;
    }
    if (!request.DataSet) {
        return;
    }
    request.DataSet->DisableControls();
    // A change of Nombre in a dataset named Clientes passes "DataSet=Clientes, Field=Nombre" and a
    // line break.
    RunScript(*vxScript, QStringLiteral("DataChange"),
              QStringLiteral("DataSet=") + request.DataSet->Name() + QStringLiteral(", Field=") + request.FieldName +
                  QLatin1Char('\n'));
    request.DataSet->EnableControls();
}

}  // namespace vx
