#include "panelpush/c_names.h"

#include <algorithm>
#include <iterator>

namespace {

// Words of C and C++ that cannot name an array, kept sorted for the search.
constexpr std::string_view KEYWORDS[] = {
    "_Alignas", "_Alignof", "_Atomic", "_BitInt", "_Bool", "_Complex", "_Decimal128", "_Decimal32",
    "_Decimal64", "_Generic", "_Imaginary", "_Noreturn", "_Static_assert", "_Thread_local", "alignas",
    "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch", "char",
    "char16_t", "char32_t", "char8_t", "class", "co_await", "co_return", "co_yield", "compl", "concept",
    "const", "const_cast", "consteval", "constexpr", "constinit", "continue", "decltype", "default",
    "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false",
    "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new",
    "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected", "public",
    "register", "reinterpret_cast", "requires", "restrict", "return", "short", "signed", "sizeof",
    "static", "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local",
    "throw", "true", "try", "typedef", "typeid", "typename", "typeof", "typeof_unqual", "union",
    "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
};

// Names of the language and its compiler's own headers (stddef.h, stdarg.h), which
// avr-libc leaves to avr-gcc, and the names a program has whatever it includes.
constexpr std::string_view LANGUAGE_NAMES[] = {
    "NULL", "main", "max_align_t", "nullptr_t", "offsetof", "ptrdiff_t", "size_t",
    "std", "va_arg", "va_copy", "va_end", "va_list", "va_start",
};

// What avr-libc's headers declare for every device, made by tools/avr-libc-names.py.
constexpr std::string_view AVR_LIBC_NAMES[] = {
#include "panelpush/avr_libc_names.inc"
};

template <std::size_t N>
constexpr bool is_sorted_table(const std::string_view (&table)[N]) {
    return std::is_sorted(std::begin(table), std::end(table));
}
// A '_' after a taken name frees it, and the animation's "__"-free heads stay so.
template <std::size_t N>
constexpr bool none_ends_in_underscore(const std::string_view (&table)[N]) {
    return std::none_of(std::begin(table), std::end(table), [](std::string_view name) { return name.back() == '_'; });
}
static_assert(is_sorted_table(KEYWORDS) && is_sorted_table(LANGUAGE_NAMES) && is_sorted_table(AVR_LIBC_NAMES));
static_assert(none_ends_in_underscore(KEYWORDS) && none_ends_in_underscore(LANGUAGE_NAMES) &&
              none_ends_in_underscore(AVR_LIBC_NAMES));

template <std::size_t N>
bool is_listed(const std::string_view (&sorted)[N], std::string_view name) {
    return std::binary_search(std::begin(sorted), std::end(sorted), name);
}

// True when avr-libc declares a name that is head followed by digits alone.
bool is_taken_numbered(std::string_view head) {
    for (const std::string_view* at = std::lower_bound(std::begin(AVR_LIBC_NAMES), std::end(AVR_LIBC_NAMES), head);
         at != std::end(AVR_LIBC_NAMES) && at->substr(0, head.size()) == head; ++at) {
        const std::string_view number = at->substr(head.size());
        if (!number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos) return true;
    }
    return false;
}

// True when one of the names an animation with this head declares is taken.
bool animation_names_taken(const std::string& head) {
    for (const char* suffix : {"_frame_count", "_plays", "_frame_address", "_read_byte", "_delay_ms"}) {
        if (is_taken_c_name(head + suffix)) return true;
    }
    return is_taken_numbered(head + "_frames_") || is_taken_numbered(head + "_delays_ms_");
}

// Letters, digits and '_' of ASCII: what a C identifier is made of.
bool is_identifier_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool is_taken_c_name(std::string_view name) {
    return is_listed(KEYWORDS, name) || is_listed(LANGUAGE_NAMES, name) || is_listed(AVR_LIBC_NAMES, name);
}

std::string c_identifier_of(std::string_view stem) {
    std::string name;
    for (char c : stem) {
        const char kept = is_identifier_character(c) ? c : '_';
        if (kept == '_' && (name.empty() || name.back() == '_')) continue;
        name += kept;
    }
    if (name.empty()) return "frame";
    if (name[0] >= '0' && name[0] <= '9') name.insert(0, "frame_");
    return name;
}

std::string c_frame_name(std::string_view stem) {
    std::string name = c_identifier_of(stem);
    // No taken name ends in '_' (checked above), so one '_' frees any of them.
    if (is_taken_c_name(name)) name += '_';
    return name;
}

std::string c_animation_name(std::string_view stem) {
    std::string head = c_identifier_of(stem);
    // The identifier holds a letter or a digit, so some of it stays.
    while (head.back() == '_') head.pop_back();
    // No avr-libc name holds "_animation_", so the longer head is free.
    if (animation_names_taken(head)) head += "_animation";
    return head;
}
