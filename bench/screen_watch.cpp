// Watches a rectangle of a window on the X screen, so the terminal benchmarks
// time what reaches the user's eyes rather than what the page says it drew.
// Times are milliseconds since the epoch, as the page's
// performance.timeOrigin + performance.now() gives them.
//
//   bench_screen_watch WINDOW        (reads commands from standard input)
//     first X Y W H   takes the rectangle as it is, answers "ready", then
//                     answers "changed <ms>" once its pixels differ from that,
//                     or "timeout" after 5 s
//     last X Y W H    answers "ready" and keeps noting when the rectangle's
//                     pixels last changed, until
//     stop            answers "<ms>" of that last change (0: none)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int first_poll_ms = 1;
constexpr int last_poll_ms = 2;
constexpr double first_limit_ms = 5000;

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

struct Rect {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

class Watcher {
 public:
  Watcher(Display* display, Window window) : display_(display), window_(window) {}

  std::vector<char> capture(const Rect& rect) {
    XImage* image = XGetImage(display_, window_, rect.x, rect.y, rect.width, rect.height, AllPlanes, ZPixmap);
    if (!image) {
      std::fprintf(stderr, "could not read %ux%u+%d+%d of the window\n", rect.width, rect.height, rect.x, rect.y);
      std::exit(1);
    }
    std::vector<char> pixels(image->data, image->data + image->bytes_per_line * image->height);
    XDestroyImage(image);
    return pixels;
  }

 private:
  Display* display_;
  Window window_;
};

bool input_within(int ms) {
  pollfd in{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
  return poll(&in, 1, ms) > 0;
}

Rect read_rect(std::istringstream& words) {
  Rect rect;
  words >> rect.x >> rect.y >> rect.width >> rect.height;
  return rect;
}

void answer(const std::string& line) {
  std::cout << line << std::endl;
}

void watch_first(Watcher& watcher, const Rect& rect) {
  const auto before = watcher.capture(rect);
  answer("ready");
  const double limit = now_ms() + first_limit_ms;
  for (;;) {
    const auto pixels = watcher.capture(rect);
    const double at = now_ms();
    if (pixels != before) return answer("changed " + std::to_string(at));
    if (at > limit) return answer("timeout");
    usleep(first_poll_ms * 1000);
  }
}

// Polls until a line arrives on standard input, which must be "stop".
void watch_last(Watcher& watcher, const Rect& rect) {
  auto previous = watcher.capture(rect);
  double changed = 0;
  answer("ready");
  while (!input_within(last_poll_ms)) {
    auto pixels = watcher.capture(rect);
    if (pixels != previous) {
      changed = now_ms();
      previous = std::move(pixels);
    }
  }
  std::string line;
  std::getline(std::cin, line);
  if (line != "stop") {
    std::fprintf(stderr, "expected stop, got: %s\n", line.c_str());
    std::exit(2);
  }
  answer(std::to_string(changed));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WINDOW\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  Watcher watcher(display, static_cast<Window>(std::strtoul(argv[1], nullptr, 0)));
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "first") {
      watch_first(watcher, read_rect(words));
    } else if (command == "last") {
      watch_last(watcher, read_rect(words));
    } else {
      std::fprintf(stderr, "unknown command: %s\n", line.c_str());
      return 2;
    }
  }
  XCloseDisplay(display);
  return 0;
}
