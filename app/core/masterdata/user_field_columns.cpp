/*
 * Turns the key stored in a grid cell into readable text by running a query with values from the
 * same row and parsing the XML packet it returns. Painting and the drop-down list both take their
 * pairs of key and text from ChoicesOf, which caches them per set of parameter values. Opening an
 * editor empties that cache, so the list and later paints use fresh data.
 */
#include "app/core/masterdata/user_field_columns.h"

#include "platform/data/client_dataset.h"
#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/ui/dataset_model.h"

#include <QComboBox>
#include <QHash>
#include <QStyledItemDelegate>

namespace vx {

namespace {

using Choices = std::vector<std::pair<QString, QString>>;  // key, shown

class PacketLookupDelegate : public QStyledItemDelegate {
public:
    // params_ is parsed from the member sql_, since the argument has already been moved from; this
    // relies on sql_ being declared before params_.
    PacketLookupDelegate(QObject* parent, Connection& connection, QString sql, QString key, QString shown)
        : QStyledItemDelegate(parent),
          connection_(connection),
          sql_(std::move(sql)),
          key_(std::move(key)),
          shown_(std::move(shown)),
          params_(ParseParamNames(sql_)) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        cache_.clear();  // the list reads the packet again, as a drop-down does
        auto* c = new QComboBox(parent);
        for (const auto& [key, shown] : ChoicesOf(index)) {
            c->addItem(shown, key);
        }
        return c;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* c = qobject_cast<QComboBox*>(editor)) {
            // A key absent from the packet gives index -1, so the box shows no choice and
            // setModelData then leaves the stored key untouched.
            c->setCurrentIndex(c->findData(index.data(ui::DataSetTableModel::ValueRole).toString()));
        }
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* c = qobject_cast<QComboBox*>(editor); c && c->currentIndex() >= 0) {
            model->setData(index, c->currentData());
        }
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString value = index.data(ui::DataSetTableModel::ValueRole).toString();
        if (value.isEmpty()) {
            return;
        }
        for (const auto& [key, shown] : ChoicesOf(index)) {
            if (key == value) {
                option->text = shown;
                return;
            }
        }
    }

private:
    Choices ChoicesOf(const QModelIndex& index) const {
        const auto* model = qobject_cast<const ui::DataSetTableModel*>(index.model());
        std::vector<QVariant> values;
        QString cacheKey;
        for (const QString& name : params_) {
            values.push_back(model ? model->RowValue(index.row(), name) : QVariant());
            // The separator after each value keeps different sets apart: "1", "23" and "12", "3"
            // would otherwise both give "123". A query without parameters has an empty key, so all
            // rows share one entry.
            cacheKey += values.back().toString() + QChar(0x1f);
        }
        if (auto it = cache_.constFind(cacheKey); it != cache_.constEnd()) {
            return *it;
        }
        Choices choices;
        try {
            Query q(&connection_);
            q.SetSQL(sql_);
            q.ReadOnly = true;
            for (int i = 0; i < q.Params().Count(); ++i) {
                Param& p = q.Params().Items(i);
                const int at = int(params_.indexOf(p.Name()));
                p.SetValue(at >= 0 ? values[size_t(at)] : QVariant());
            }
            q.Open();
            const QString packet = q.FieldCount() > 0 && !q.IsEmpty() ? q.Fields(0)->AsString() : QString();
            q.Close();
            if (!packet.isEmpty()) {
                ClientDataSet rows;
                rows.SetXMLData(packet);
                const Field* k = rows.FindField(key_);
                const Field* s = rows.FindField(shown_);
                // Both fields are looked up once and follow the current row. Without the key
                // column no row is read; without the shown column the key serves as the text.
                for (rows.First(); k && !rows.Eof(); rows.Next()) {
                    choices.emplace_back(k->AsString(), (s ? s : k)->AsString());
                }
            }
        } catch (const std::exception&) {
            // A packet that cannot be read offers nothing; the cell shows its stored key.
        }
        // Empty results and failures are kept too, so repainting does not repeat a failing query
        // until an editor is opened.
        cache_.insert(cacheKey, choices);
        return choices;
    }

    // Held by reference, so the connection must outlive the delegate.
    Connection& connection_;
    QString sql_, key_, shown_;
    QStringList params_;
    mutable QHash<QString, Choices> cache_;
};

}  // namespace

QAbstractItemDelegate* vxPacketLookupDelegate(QObject* parent, Connection& connection, const QString& sql,
                                              const QString& key, const QString& shown) {
    return new PacketLookupDelegate(parent, connection, sql, key, shown);
}

}  // namespace vx
