// Pascal-style text formatting ("%s", "%d") over UTF-16 strings.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

namespace vr {

using String = std::u16string;

// One argument of Format: a text or an integer.
class FormatArg {
public:
    FormatArg(const String& s) : value_(s) {}
    FormatArg(String&& s) : value_(std::move(s)) {}
    FormatArg(const char16_t* s) : value_(String(s ? s : u"")) {}
    template <std::integral T>
    FormatArg(T v) : value_(static_cast<int64_t>(v)) {}
    // uint64 values above INT64_MAX keep their unsigned value.
    FormatArg(unsigned long long v) : value_(static_cast<int64_t>(v)), unsigned64_(v > INT64_MAX) {}
    FormatArg(unsigned long v) : FormatArg(static_cast<unsigned long long>(v)) {}

    bool IsText() const { return std::holds_alternative<String>(value_); }
    const String& Text() const { return std::get<String>(value_); }
    int64_t Integer() const { return std::get<int64_t>(value_); }
    bool IsLargeUnsigned() const { return unsigned64_; }

private:
    std::variant<String, int64_t> value_;
    bool unsigned64_ = false;
};

// Formats like the platform's Format: "%s" takes a text, "%d" a signed integer, "%u" an unsigned one,
// "%x"/"%X" hexadecimal, "%%" a percent sign; an optional "-" (left align), width and ".precision"
// (minimum digits for integers, maximum characters for texts) may come between "%" and the letter.
// Lenient by design, since error messages are built with it: arguments beyond the placeholders are
// ignored, a placeholder without an argument stays as written, an integer given to "%s" is written in
// decimal and a text given to "%d" is written as it is.
String Format(const String& format, std::initializer_list<FormatArg> args);

// Small decimal helpers used by messages.
String IntToStr(int64_t value);

}  // namespace vr
