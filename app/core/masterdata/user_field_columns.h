// Grid columns of user-defined "Texto" fields whose values come from an XML data packet that a query
// reads for each row (" AS XML" look-ups of document line and instalment grids).
#pragma once

#include <QString>
#include <utility>
#include <vector>

class QAbstractItemDelegate;
class QObject;

namespace vx {

class Connection;

// The query's first column holds the packet; key and shown name columns of the packet's rows. The
// query's parameters take the values of the row's fields of the same names. The cell shows the
// shown column of the packet row whose key is the cell's value; its list offers the packet's rows
// and stores the key.
QAbstractItemDelegate* vxPacketLookupDelegate(QObject* parent, Connection& connection, const QString& sql,
                                              const QString& key, const QString& shown);

}  // namespace vx
