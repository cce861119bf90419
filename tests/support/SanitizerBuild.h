// Which sanitizer a test program was built with, for the few tests whose
// rounds or checks depend on it.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TOVIK_TEST_ADDRESS_SANITIZER 1
#else
#define TOVIK_TEST_ADDRESS_SANITIZER 0
#endif

#if defined(__SANITIZE_THREAD__)
#define TOVIK_TEST_THREAD_SANITIZER 1
#else
#define TOVIK_TEST_THREAD_SANITIZER 0
#endif
