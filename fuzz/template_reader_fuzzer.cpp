// The report template reader: any bytes as a template (one from a restored backup, an adviser or a
// data folder's archive). It answers a template or refuses with its Spanish error; nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "platform/report/report_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const vx::report::ReportTemplate t = vx::report::ParseTemplate(text, QStringLiteral("fuzz.fr3"));
        for (const auto& q : t.queries) {
            if (q.line <= 0 || q.sql.trimmed().isEmpty()) {
                std::abort();  // a query read has its SQL and the line it was read from
            }
        }
    } catch (const vx::report::EReportError& e) {
        if (!QString::fromUtf8(e.what()).contains(QStringLiteral("fuzz.fr3"))) {
            std::abort();  // every refusal names the template
        }
    }
    return 0;
}
