/* Every status constant of the installed headers (constants.inc, gathered
 * from them by install_test.sh), described by tovik_error_message with
 * session 0 in each language the driver ships. A constant is described when
 * its text is neither empty nor the translator's "not found", and, in a
 * language other than English, differs from the English text: an English
 * fallback would mean the language's error file lacks the code. Prints one
 * line per failure and a summary; exits 1 on any failure. */
#include <stdio.h>
#include <string.h>
#include <tovik/tovik.h>

struct Constant {
  const char* name;
  ViStatus value;
};

static const struct Constant kConstants[] = {
#include "constants.inc"
};
enum { kCount = sizeof kConstants / sizeof kConstants[0] };

static const char* const kLanguages[] = {"en", "fr", "de", "jp", "ko", "ch"};
enum { kLanguageCount = sizeof kLanguages / sizeof kLanguages[0] };

/* The language of session 0 is the most recent opening call's. */
static int useLanguage(const char* language) {
  char options[80];
  snprintf(options, sizeof options, "Simulate=1, DriverSetup=Model:GE;Language:%s", language);
  ViSession vi = 0;
  if (tovik_InitWithOptions("describe-constants", VI_FALSE, VI_FALSE, options, &vi) != VI_SUCCESS) {
    printf("FAIL: a simulated session in %s did not open\n", language);
    return 0;
  }
  tovik_close(vi);
  return 1;
}

int main(void) {
  static char english[kCount][256];
  int failures = 0;
  for (int language = 0; language < kLanguageCount; ++language) {
    if (!useLanguage(kLanguages[language])) return 1;
    for (int i = 0; i < kCount; ++i) {
      char text[256] = "";
      const ViStatus status = tovik_error_message(0, kConstants[i].value, text);
      const char* problem = NULL;
      if (status != VI_SUCCESS) {
        problem = "the call failed";
      } else if (text[0] == '\0') {
        problem = "no text";
      } else if (strncmp(text, "Error description not found", 27) == 0 ||
                 strncmp(text, "Could not retrieve error description", 36) == 0) {
        problem = "not described";
      } else if (language > 0 && strcmp(text, english[i]) == 0) {
        problem = "the English text";
      }
      if (problem) {
        printf("FAIL: %s (%d) in %s: %s: \"%s\"\n", kConstants[i].name, (int)kConstants[i].value,
               kLanguages[language], problem, text);
        ++failures;
      }
      if (language == 0) memcpy(english[i], text, sizeof text);
    }
  }
  printf("%d status constants of the installed headers described in %d languages, %d failures\n",
         (int)kCount, (int)kLanguageCount, failures);
  return failures != 0;
}
