// A C locale whose decimal separator is a comma (Spanish), set for LC_NUMERIC while the object lives:
// what a host program with LANG=es_ES.UTF-8 gives the code under test. The locale is the system's when
// installed, or compiled once per test run into a temporary folder (localedef of the locales package).
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace vx::test {

class CommaNumericLocale {
public:
    CommaNumericLocale() {
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        fPrevious = current ? current : "C";
        fSet = std::setlocale(LC_NUMERIC, "es_ES.UTF-8") != nullptr || SetCompiled();
    }
    ~CommaNumericLocale() { std::setlocale(LC_NUMERIC, fPrevious.c_str()); }
    CommaNumericLocale(const CommaNumericLocale&) = delete;
    CommaNumericLocale& operator=(const CommaNumericLocale&) = delete;

    // True when the comma is the C library's decimal separator now.
    bool Active() const { return fSet && std::localeconv()->decimal_point[0] == ','; }

private:
    static bool SetCompiled() {
        // The folder goes when the test program ends.
        struct Compiled {
            std::filesystem::path dir =
                std::filesystem::temp_directory_path() / ("vx-locale-" + std::to_string(::getpid()));
            bool ok = false;
            Compiled() {
                std::error_code ec;
                std::filesystem::create_directories(dir, ec);
                const std::string cmd =
                    "localedef -i es_ES -f UTF-8 '" + (dir / "es_ES.UTF-8").string() + "' >/dev/null 2>&1";
                ok = !ec && std::system(cmd.c_str()) == 0;
            }
            ~Compiled() {
                std::error_code ec;
                std::filesystem::remove_all(dir, ec);
            }
        };
        static const Compiled compiled;
        const std::string folder = compiled.ok ? compiled.dir.string() : std::string();
        if (folder.empty()) {
            return false;
        }
        ::setenv("LOCPATH", folder.c_str(), 1);
        const bool ok = std::setlocale(LC_NUMERIC, "es_ES.UTF-8") != nullptr;
        ::unsetenv("LOCPATH");
        return ok;
    }

    std::string fPrevious;
    bool fSet = false;
};

}  // namespace vx::test
