// Values as the text formats (CSV, RTF) show them, and back: German number texts
// with "." between thousands and "," before the decimals, "Wahr"/"Falsch", "null".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// "1.234.567", "-12", "0".
std::string GroupedIntegerText(std::int64_t v);
// At least two decimals and every further significant one: "1.234,50", "0,125",
// "-3,00". Non-finite values give "".
std::string GroupedFloatText(double v);
inline const char* BooleanText(bool b) { return b ? "Wahr" : "Falsch"; }
inline constexpr const char* kNullText = "null";

// A number text: German ("1.234,5", "1.234.567"), plain ("1234.5", "-0.125"), with
// blanks and a trailing "€" allowed. A "," makes it German; so do several points.
// One point is a decimal point, except in "1.234" when germanPoints is set (files
// whose separator is ";", as German spreadsheets write them).
std::optional<double> ParseNumberText(std::string_view text, bool germanPoints);

// The Boolean words: "True", "Wahr", "Ja", "Yes", "T", "Y", "J", "1" and
// "False", "Falsch", "Nein", "No", "F", "N", "0", without regard to case.
std::optional<bool> ParseBooleanText(std::string_view text);
