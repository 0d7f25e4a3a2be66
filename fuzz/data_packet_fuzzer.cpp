// XML data packets of the client datasets: the input, read as UTF-8, is parsed as a packet (fields with
// their types and nested columns, parameters, rows); a packet that reads is written out and read back,
// and the two must agree in shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include <QString>

#include "platform/data/data_packet.h"
#include "platform/data/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    vx::DataPacket packet;
    try {
        packet = vx::DataPacketFromXml(text);
    } catch (const vx::EDatabaseError&) {
        return 0;  // not a packet: refused with its reason
    }
    const vx::DataPacket again = vx::DataPacketFromXml(vx::DataPacketToXml(packet));
    if (again.Fields.size() != packet.Fields.size() || again.Rows.size() != packet.Rows.size()) {
        std::abort();  // a written packet must read back as itself
    }
    return 0;
}
