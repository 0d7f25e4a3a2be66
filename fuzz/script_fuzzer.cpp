// The Pascal-dialect script engine's front end: the input, read as UTF-8, is tokenised, parsed and
// compiled against the global unit (names resolved, constants folded). Nothing is run: a script that
// compiles could loop for ever, and running is what the program's own scripts are tested for. Any input
// ends in a compiled script or a compile error reported through the message hook.
#include <cstddef>
#include <cstdint>
#include <exception>

#include <QString>

#include "platform/script/registry.h"
#include "platform/script/vx_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        vx::script::SetShowMessageHook([](const QString&) {});
        return true;
    }();
    (void)quiet;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        vx::script::TVxScript script;
        script.CompileScript(text);
    } catch (const std::exception&) {
        // Errors outside the compile step are still the engine's own exceptions, never a crash.
    }
    return 0;
}
