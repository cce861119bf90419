/* tovik-plot: draws the simulated generator's captures as one SVG picture.
 *
 *   tovik-plot [-o OUT.svg] [-t TITLE] CAPTURE.csv...
 *
 * Each capture (the CSV that the simulator writes on InitiateGeneration when
 * TOVIK_SIM_CAPTURE_DIR names a folder) becomes one panel, stacked in the
 * order given, with its own time and value axes; the header's second column
 * names the values ("volts", "code"). A marker file ("time_s,marker", the
 * simulator's <capture>_markers.csv) is drawn as ticks on a lane of its own
 * under its capture's panel when that capture is plotted too, else as a panel
 * of lanes. Lines that are not two numbers are skipped.
 *
 * Any capture size makes a small picture: a trace of more samples than four
 * per pixel column is drawn through each column's first, lowest, highest and
 * last sample (envelope.h), which covers the same pixels as every sample, and
 * a lane shows one tick per column. Without -o the picture goes to standard
 * output. Exit status: 0 written (or --help, --version), 1 a capture could
 * not be read or the output not written (no partial file is left), 2 a usage
 * error. */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "envelope.h"
#include "tovik/tovik_version.h"

enum { kSuccess = 0, kFailed = 1, kUsage = 2 };
enum { kWidth = 900, kPanelHeight = 240, kLeft = 80, kRight = 20, kTop = 40, kBottom = 45 };
enum { kPlotWidth = kWidth - kLeft - kRight, kPlotHeight = kPanelHeight - kTop - kBottom };
enum { kLaneGap = 22, kLaneRow = 16, kMaxLanes = 8 };

static const char kUsageText[] =
    "usage: tovik-plot [-o OUT.svg] [-t TITLE] CAPTURE.csv...\n"
    "       tovik-plot --help | --version\n";

typedef enum { kTrace, kMarkers } Kind;

typedef struct {
  const char* path;
  Kind kind;
  char quantity[32]; /* what the values are: the header's second column */
  double* time;
  double* value;
  size_t count;
  int lanesOf; /* a marker file drawn under that capture's panel, else -1 */
  int lanes;   /* the marker file drawn under this capture, else -1 */
} Capture;

/* A time and a value separated by a comma, and nothing else but blanks. */
static int parsePoint(const char* line, double* t, double* v) {
  char* end;
  *t = strtod(line, &end);
  if (end == line || *end != ',') return 0;
  const char* second = end + 1;
  *v = strtod(second, &end);
  if (end == second) return 0;
  end += strspn(end, " \t\r\n");
  return *end == '\0' && isfinite(*t) && isfinite(*v);
}

/* A header "time_s,<quantity>" names the values; "marker" makes a marker file. */
static void readHeader(Capture* capture, const char* line) {
  const char* comma = strchr(line, ',');
  if (!comma) return;
  size_t length = strcspn(comma + 1, " \t\r\n");
  if (length == 0 || length >= sizeof capture->quantity) return;
  memcpy(capture->quantity, comma + 1, length);
  capture->quantity[length] = '\0';
  if (strcmp(capture->quantity, "marker") == 0) capture->kind = kMarkers;
}

static int readCapture(Capture* capture) {
  FILE* file = fopen(capture->path, "r");
  if (!file) {
    fprintf(stderr, "tovik-plot: %s: %s\n", capture->path, strerror(errno));
    return 0;
  }
  strcpy(capture->quantity, "volts");
  size_t capacity = 0;
  char line[256];
  int ok = 1, first = 1;
  while (ok && fgets(line, sizeof line, file)) {
    double t, v;
    if (!parsePoint(line, &t, &v)) {
      if (first) readHeader(capture, line);
      first = 0;
      continue;
    }
    first = 0;
    if (capture->count == capacity) {
      capacity = capacity ? 2 * capacity : 1024;
      double* time = realloc(capture->time, capacity * sizeof *time);
      if (time) capture->time = time;
      double* value = time ? realloc(capture->value, capacity * sizeof *value) : NULL;
      if (value) capture->value = value;
      ok = time && value;
      if (!ok) fprintf(stderr, "tovik-plot: %s: out of memory\n", capture->path);
    }
    if (ok) {
      capture->time[capture->count] = t;
      capture->value[capture->count++] = v;
    }
  }
  if (ok && ferror(file)) {
    fprintf(stderr, "tovik-plot: %s: read error\n", capture->path);
    ok = 0;
  }
  fclose(file);
  return ok;
}

/* The capture a marker file belongs to: the same path without "_markers". */
static void attachMarkers(Capture* captures, int count) {
  static const char kSuffix[] = "_markers.csv";
  for (int m = 0; m < count; ++m) {
    const char* path = captures[m].path;
    const size_t length = strlen(path), suffix = sizeof kSuffix - 1;
    if (captures[m].kind != kMarkers || length < suffix || strcmp(path + length - suffix, kSuffix) != 0)
      continue;
    for (int c = 0; c < count; ++c) {
      const char* other = captures[c].path;
      if (captures[c].kind == kTrace && captures[c].lanes < 0 && strlen(other) == length - suffix + 4 &&
          strncmp(other, path, length - suffix) == 0 && strcmp(other + length - suffix, ".csv") == 0) {
        captures[c].lanes = m;
        captures[m].lanesOf = c;
        break;
      }
    }
  }
}

/* A step of 1, 2 or 5 times a power of ten that cuts `span` in about 5. */
static double niceStep(double span) {
  if (!(span > 0)) return 1;
  const double raw = span / 5, power = pow(10, floor(log10(raw))), f = raw / power;
  return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * power;
}

static void printEscaped(FILE* out, const char* text) {
  for (; *text; ++text) {
    switch (*text) {
      case '<': fputs("&lt;", out); break;
      case '>': fputs("&gt;", out); break;
      case '&': fputs("&amp;", out); break;
      case '"': fputs("&quot;", out); break;
      default: fputc(*text, out);
    }
  }
}

static void range(const double* values, size_t count, double* low, double* high) {
  for (size_t i = 0; i < count; ++i) *low = fmin(*low, values[i]), *high = fmax(*high, values[i]);
}

/* The distinct marker numbers of a marker file, ascending, at most kMaxLanes. */
static int laneNumbers(const Capture* markers, double numbers[kMaxLanes]) {
  int rows = 0;
  for (size_t i = 0; i < markers->count; ++i) {
    const double number = markers->value[i];
    int at = 0;
    while (at < rows && numbers[at] < number) ++at;
    if ((at < rows && numbers[at] == number) || at == kMaxLanes) continue;
    if (rows == kMaxLanes) --rows;
    memmove(numbers + at + 1, numbers + at, (size_t)(rows - at) * sizeof *numbers);
    numbers[at] = number;
    ++rows;
  }
  return rows;
}

/* The horizontal frame of a panel: time from t0 to t1 across the plot. */
typedef struct {
  double t0, t1, scale;
  const char* unit;
} TimeAxis;

static double timeX(const TimeAxis* axis, double t) {
  return kLeft + (t - axis->t0) / (axis->t1 - axis->t0) * kPlotWidth;
}

/* Gridlines and labels of the time axis across [top, bottom], labelled below. */
static void drawTimeAxis(FILE* out, const TimeAxis* axis, int top, int bottom) {
  const double step = niceStep((axis->t1 - axis->t0) * axis->scale) / axis->scale;
  /* Counted, so that a step lost in the precision of large times ends. */
  const double firstStep = ceil(axis->t0 / step);
  for (double k = firstStep, t = k * step; t <= axis->t1 + step * 1e-9 && k < firstStep + 12; ++k, t = k * step) {
    fprintf(out, "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"#ddd\"/>", timeX(axis, t), top,
            timeX(axis, t), bottom);
    fprintf(out, "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%g</text>\n", timeX(axis, t), bottom + 16,
            t * axis->scale);
  }
  fprintf(out, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">time (%s)</text>\n", kLeft + kPlotWidth / 2,
          bottom + 36, axis->unit);
}

/* One line through the samples, or through each column's envelope when
 * there are more than four samples per column. Every point is written at
 * its own time, so the picture is the samples' own. */
static void drawTrace(FILE* out, const Capture* capture, const TimeAxis* axis, double v0, double v1, int top) {
  fprintf(out, "<polyline class=\"trace\" fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.5\" points=\"");
  const char* separator = "";
#define POINT(t, v)                                                                                           \
  (fprintf(out, "%s%.2f,%.2f", separator, timeX(axis, t), top + (v1 - (v)) / (v1 - v0) * kPlotHeight), \
   separator = " ")
  if (capture->count <= (size_t)kPlotWidth * TOVIK_ENVELOPE_MAX_POINTS) {
    for (size_t i = 0; i < capture->count; ++i) POINT(capture->time[i], capture->value[i]);
  } else {
    TovikEnvelope envelope;
    TovikEnvelopePoint points[TOVIK_ENVELOPE_MAX_POINTS];
    tovik_envelope_init(&envelope, axis->t0, axis->t1, kPlotWidth);
    for (size_t i = 0; i <= capture->count; ++i) {
      const size_t n = i < capture->count ? tovik_envelope_add(&envelope, capture->time[i], capture->value[i], points)
                                          : tovik_envelope_finish(&envelope, points);
      for (size_t p = 0; p < n; ++p) POINT(points[p].time, points[p].value);
    }
  }
#undef POINT
  fputs("\"/>\n", out);
}

/* The marker file's lanes from `top` down: one row per marker number, a tick
 * at each event (the first of each pixel column). */
static void drawLanes(FILE* out, const Capture* markers, const TimeAxis* axis, int top) {
  double numbers[kMaxLanes];
  const int rows = laneNumbers(markers, numbers);
  fprintf(out, "<g class=\"markers\" data-file=\"");
  printEscaped(out, markers->path);
  fputs("\">\n", out);
  for (int row = 0; row < rows; ++row) {
    const int y = top + row * kLaneRow;
    fprintf(out, "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">marker%g</text>", kLeft - 6, y + 12, numbers[row]);
    fprintf(out, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#bbb\"/>\n", kLeft, y + 13,
            kLeft + kPlotWidth, y + 13);
    fprintf(out, "<path class=\"lane\" data-marker=\"%g\" stroke=\"#c0392b\" stroke-width=\"1.5\" d=\"", numbers[row]);
    TovikEnvelope columns;
    tovik_envelope_init(&columns, axis->t0, axis->t1, kPlotWidth);
    size_t last = (size_t)-1;
    for (size_t i = 0; i < markers->count; ++i) {
      if (markers->value[i] != numbers[row]) continue;
      const size_t column = tovik_envelope_column(&columns, markers->time[i]);
      if (column == last) continue;
      last = column;
      fprintf(out, "M%.2f %dv12", timeX(axis, markers->time[i]), y + 1);
    }
    fputs("\"/>\n", out);
  }
  fputs("</g>\n", out);
}

static int lanesHeight(const Capture* markers) {
  double numbers[kMaxLanes];
  return laneNumbers(markers, numbers) * kLaneRow;
}

/* The panel's height in the picture. */
static int panelHeight(const Capture* captures, const Capture* capture) {
  if (capture->kind == kMarkers) return kTop + lanesHeight(capture) + kBottom + 6;
  if (capture->lanes < 0) return kPanelHeight;
  return kPanelHeight + kLaneGap + lanesHeight(&captures[capture->lanes]);
}

static void drawPanel(FILE* out, const Capture* captures, const Capture* capture, int top) {
  const Capture* markers = capture->kind == kMarkers ? capture : capture->lanes >= 0 ? &captures[capture->lanes] : NULL;
  const Capture* trace = capture->kind == kTrace ? capture : NULL;
  const int plotHeight = trace ? kPlotHeight : 0;
  const int lanesTop = trace ? top + plotHeight + kLaneGap : top + 6;
  const int bottom = markers ? lanesTop + lanesHeight(markers) : top + plotHeight;
  const char* name = strrchr(capture->path, '/');

  fprintf(out, "<g class=\"panel\">\n<text x=\"%d\" y=\"%d\" font-weight=\"bold\">", kLeft, top - 10);
  printEscaped(out, name ? name + 1 : capture->path);
  if (trace) fprintf(out, " (%zu samples)</text>\n", capture->count);
  else fprintf(out, " (%zu events)</text>\n", capture->count);
  if (capture->count == 0 && (!markers || markers->count == 0)) {
    fprintf(out, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">no samples</text>\n</g>\n", kLeft + kPlotWidth / 2,
            top + (bottom - top) / 2);
    return;
  }

  double t0 = INFINITY, t1 = -INFINITY;
  if (trace) range(trace->time, trace->count, &t0, &t1);
  if (markers) range(markers->time, markers->count, &t0, &t1);
  if (t1 <= t0) t1 = t0 + 1;
  TimeAxis axis = {t0, t1, 1, "s"};
  /* Time in the unit that keeps the labels short. */
  const double longest = fmax(fabs(t0), fabs(t1));
  if (longest < 1e-6) axis.unit = "ns", axis.scale = 1e9;
  else if (longest < 1e-3) axis.unit = "\xC2\xB5s", axis.scale = 1e6;
  else if (longest < 1) axis.unit = "ms", axis.scale = 1e3;
  drawTimeAxis(out, &axis, top, bottom);

  if (trace && trace->count > 0) {
    double v0 = INFINITY, v1 = -INFINITY;
    range(trace->value, trace->count, &v0, &v1);
    const double pad = v1 > v0 ? (v1 - v0) * 0.1 : fmax(fabs(v0) * 0.1, 0.5);
    v0 -= pad, v1 += pad;
    fprintf(out, "<g class=\"plot\" data-time=\"%.17g %.17g\" data-values=\"%.17g %.17g\">\n", t0, t1, v0, v1);
    fprintf(out,
            "<rect class=\"frame\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"#444\"/>\n",
            kLeft, top, kPlotWidth, plotHeight);
    const double step = niceStep(v1 - v0), firstStep = ceil(v0 / step);
    for (double k = firstStep, v = k * step; v <= v1 + step * 1e-9 && k < firstStep + 12; ++k, v = k * step) {
      const double y = top + (v1 - v) / (v1 - v0) * plotHeight, shown = fabs(v) < step * 1e-9 ? 0 : v;
      fprintf(out, "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#ddd\"/>", kLeft, y, kLeft + kPlotWidth,
              y);
      fprintf(out, "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n", kLeft - 6, y + 4, shown);
    }
    fprintf(out, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" transform=\"rotate(-90 %d %d)\">", kLeft - 50,
            top + plotHeight / 2, kLeft - 50, top + plotHeight / 2);
    printEscaped(out, trace->quantity);
    fputs("</text>\n", out);
    drawTrace(out, trace, &axis, v0, v1, top);
    fputs("</g>\n", out);
  }
  if (markers) drawLanes(out, markers, &axis, lanesTop);
  fputs("</g>\n", out);
}

static int usage(const char* problem) {
  fprintf(stderr, "tovik-plot: %s\n%s", problem, kUsageText);
  return kUsage;
}

static int help(void) {
  printf("%s\n"
         "Draws captures of the simulated generator (TOVIK_SIM_CAPTURE_DIR) as one SVG\n"
         "picture: a panel per capture, marker files (..._markers.csv) as lanes of ticks\n"
         "under their capture. Any size of capture makes a small picture: each pixel\n"
         "column shows its samples' first, lowest, highest and last value.\n"
         "\n"
         "  -o, --output FILE  write the picture to FILE (default: standard output)\n"
         "  -t, --title TEXT   the picture's title\n"
         "  -h, --help         show this help and exit\n"
         "      --version      show the version and exit\n"
         "\n"
         "Exit status: 0 written, 1 a capture could not be read or the picture not\n"
         "written, 2 a usage error. See tovik-plot(1).\n",
         kUsageText);
  return kSuccess;
}

/* The value of an option given as "-o VALUE", "--output VALUE" or
 * "--output=VALUE"; NULL when `arg` is not that option. */
static const char* optionValue(int argc, char** argv, int* i, const char* shortName, const char* longName,
                               int* missing) {
  const char* arg = argv[*i];
  const size_t length = strlen(longName);
  if (strncmp(arg, longName, length) == 0 && arg[length] == '=') return arg + length + 1;
  if (strcmp(arg, shortName) != 0 && strcmp(arg, longName) != 0) return NULL;
  if (*i + 1 == argc) {
    *missing = 1;
    return NULL;
  }
  return argv[++*i];
}

static int draw(const char* output, const char* title, Capture* captures, int count) {
  for (int i = 0; i < count; ++i)
    if (!readCapture(&captures[i])) return kFailed;
  attachMarkers(captures, count);
  FILE* out = output ? fopen(output, "w") : stdout;
  if (!out) {
    fprintf(stderr, "tovik-plot: %s: %s\n", output, strerror(errno));
    return kFailed;
  }
  int height = 50;
  for (int i = 0; i < count; ++i)
    if (captures[i].lanesOf < 0) height += panelHeight(captures, &captures[i]);
  fprintf(out,
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
          "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\" font-size=\"12\">\n"
          "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
          "<text x=\"%d\" y=\"28\" font-size=\"18\" text-anchor=\"middle\">",
          kWidth, height, kWidth, height, kWidth / 2);
  printEscaped(out, title);
  fputs("</text>\n", out);
  for (int i = 0, top = 50 + kTop; i < count; ++i) {
    if (captures[i].lanesOf >= 0) continue;
    drawPanel(out, captures, &captures[i], top);
    top += panelHeight(captures, &captures[i]);
  }
  fputs("</svg>\n", out);
  int ok = fflush(out) == 0 && !ferror(out);
  if (output) ok = fclose(out) == 0 && ok;
  if (!ok) {
    fprintf(stderr, "tovik-plot: %s: write error\n", output ? output : "standard output");
    /* A partial picture is no picture; a device or a pipe is left alone. */
    struct stat written;
    if (output && stat(output, &written) == 0 && S_ISREG(written.st_mode)) remove(output);
  }
  return ok ? kSuccess : kFailed;
}

int main(int argc, char** argv) {
  const char* output = NULL;
  const char* title = "Simulated generator output";
  Capture* captures = calloc((size_t)argc, sizeof *captures);
  if (!captures) return kFailed;
  int count = 0, options = 1, status = kSuccess;
  for (int i = 1; i < argc && status == kSuccess; ++i) {
    const char* arg = argv[i];
    int missing = 0;
    const char* value;
    if (!options || arg[0] != '-' || arg[1] == '\0') {
      captures[count].path = arg;
      captures[count].lanesOf = captures[count].lanes = -1;
      ++count;
    } else if (strcmp(arg, "--") == 0) {
      options = 0;
    } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
      free(captures);
      return help();
    } else if (strcmp(arg, "--version") == 0) {
      free(captures);
      printf("tovik-plot %s\n", TOVIK_VERSION_STRING);
      return kSuccess;
    } else if ((value = optionValue(argc, argv, &i, "-o", "--output", &missing))) {
      output = value;
    } else if ((value = optionValue(argc, argv, &i, "-t", "--title", &missing))) {
      title = value;
    } else {
      status = usage(missing ? "-o and -t need a value" : "unknown option");
    }
  }
  if (status == kSuccess && count == 0) status = usage("no capture given");
  if (status == kSuccess) status = draw(output, title, captures, count);
  for (int i = 0; i < count; ++i) free(captures[i].time), free(captures[i].value);
  free(captures);
  return status;
}
