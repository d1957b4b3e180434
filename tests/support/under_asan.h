// PANEL_TEST_UNDER_ASAN is 1 in a build with AddressSanitizer (gcc or clang), else 0: the
// sanitizer's allocator replaces the allocation functions that heap-counting tests wrap.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define PANEL_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PANEL_TEST_UNDER_ASAN 1
#endif
#endif
#ifndef PANEL_TEST_UNDER_ASAN
#define PANEL_TEST_UNDER_ASAN 0
#endif
