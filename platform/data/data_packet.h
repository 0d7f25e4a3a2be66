// Data packets: the structure and rows a provider hands to a client dataset, and their XML form.
#pragma once

#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/data/row_data.h"

#include <QString>
#include <utility>
#include <vector>

namespace vx {

// One column of a packet. A nested column holds detail rows with their own columns.
struct FieldDef {
    QString Name;
    FieldType DataType = FieldType::String;
    int Size = 0;
    bool IsPrimaryKey = false;
    bool IsAutoInc = false;
    bool Required = false;
    bool ReadOnly = false;
    bool Visible = true;
    QString DisplayLabel;
    int DisplayWidth = 0;
    // Where the column is written back; for a nested column the detail rows' table.
    QString OriginTable;
    QString OriginColumn;
    bool IsNested = false;
    std::vector<FieldDef> Nested;
    // For a nested column: the detail columns that repeat the master's columns of the same name
    // (";" between names); written with the master's values when the rows are applied.
    QString MasterFields;
};

// One record; Nested has one list of detail rows per column (empty lists for plain columns).
struct PacketRow {
    Row Values;
    std::vector<std::vector<PacketRow>> Nested;
};

struct DataPacket {
    std::vector<FieldDef> Fields;
    // The rows: first those of Packed, then those of Rows.
    std::vector<PacketRow> Rows;
    // Rows without nested details in compact form, one value per field, as a provider hands them over:
    // a client dataset takes them without copying their values.
    RowList Packed;
    // Packet parameters in order (name, value), kept as read.
    std::vector<std::pair<QString, QString>> Params;
    // The table the top-level rows are written to.
    QString TableName;
};

// The XML text of a packet, starting with its XML declaration, UTF-8, numbers with a point whatever the
// locale. Layout: DATAPACKET > METADATA (FIELDS > FIELD, PARAMS > PARAM) and ROWDATA > ROW, one
// attribute per non-null value; a nested column's rows are child elements of their ROW.
QString DataPacketToXml(const DataPacket& packet);
// Reads a packet written by DataPacketToXml or typed by a user in that layout; throws EDatabaseError
// with the reason when the text is not a valid packet.
DataPacket DataPacketFromXml(const QString& xml);

// The type names used in FIELD elements.
QString PacketTypeName(FieldType type);
FieldType PacketTypeFromName(const QString& name, const QString& subtype = {});

}  // namespace vx
