// Datasets, fields, parameters and queries as scripts see them (TDataSet, TField, TParam,
// TFDQuery, TFDCustomConnection).
#pragma once

#include "platform/script/registry.h"

#include <functional>

namespace vx {
class Connection;
class DataSet;
}  // namespace vx

namespace vx::script {

// Registers the data classes and their constants (loCaseInsensitive, ft*, ds*) in unit.
// connection gives the database connection of queries scripts create with TFDQuery.Create; it
// may answer nullptr (such a query then fails when opened). Registering twice is harmless; unit
// must outlive the script objects made by DataSetValue.
void RegisterDataClasses(Unit& unit, std::function<vx::Connection*()> connection);

// The script object for a host dataset, one per dataset while scripts hold it. The dataset stays
// the host's: a script's Free only ends the script's access, and a dataset destroyed by the
// host makes later script access a run-time error. className names a registered descendant of
// TDataSet, such as TClientDataSet (empty: TFDQuery for queries, TDataSet otherwise).
Value DataSetValue(vx::DataSet* dataSet, const QString& className = QString());

// The script object for the program's connection (opaque to scripts).
Value ConnectionValue(vx::Connection* connection);

}  // namespace vx::script
