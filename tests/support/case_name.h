// Readable names for parameterised cases: each case prints as what it stands for (its
// PrintTo), and PrintedName turns that text into the test name, so that CTest and
// GoogleTest both name the case that broke.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// Letters and digits kept, every run of other characters one '_', none at the ends:
// "-s before the operands" -> "s_before_the_operands".
inline std::string test_name_of(const std::string& description) {
    std::string name;
    for (char c : description) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? "empty" : name;
}

// A file name as a test name, every character other than a letter or digit spelled out,
// so that names differing only there stay apart: ".c" -> "dot_c", "x_c" -> "x_underscore_c".
inline std::string spelled_name_of(const std::string& file_name) {
    std::string name;
    auto add = [&name](const std::string& part) {
        if (!name.empty()) name += '_';
        name += part;
    };
    std::string word;
    for (char c : file_name) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            word += c;
            continue;
        }
        if (!word.empty()) add(word);
        word.clear();
        switch (c) {
        case '.': add("dot"); break;
        case '/': add("slash"); break;
        case '\\': add("backslash"); break;
        case ':': add("colon"); break;
        case '-': add("dash"); break;
        case '_': add("underscore"); break;
        case ' ': add("blank"); break;
        default: add("x" + std::to_string(static_cast<unsigned char>(c)));
        }
    }
    if (!word.empty()) add(word);
    return name.empty() ? "empty" : name;
}

// The fourth argument of INSTANTIATE_TEST_SUITE_P: the test name of the printed case.
struct PrintedName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return test_name_of(testing::PrintToString(info.param));
    }
};
