#pragma once
// The system's code-page conversion: bytes of a legacy code page to UTF-16 units.
//
// Backed by the C library's iconv. Only the code pages the media layer builds tables for are
// known here: 932, 936, 949, 950 and 1252.
namespace platform {

// Converts `source_length` bytes of `source` (-1: up to and including its zero byte) from
// the code page into at most `destination_units` UTF-16 units. Returns the units written, the
// terminating zero unit included when it was converted, or 0 when the page is unknown, the
// bytes hold an invalid or incomplete sequence, or the result does not fit. A null
// destination only measures.
int MultiByteToUtf16(int code_page, const char* source, int source_length,
                     char16_t* destination, int destination_units);

// The code page the system names for console text. Linux has none: its text is UTF-8, so the
// answer is always 65001, whatever the locale.
int OemCodePage();

}  // namespace platform
