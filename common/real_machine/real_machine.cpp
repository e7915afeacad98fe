#include "real_machine/real_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "files/atomic_replace.h"
#include "files/file_loading.h"
#include "signals/posix_signals.h"
#include "system/write_all.h"
#include "visible_name.h"

namespace kvt {
namespace {

void write_text(int fd, std::string_view bytes) {
  // A console that is gone takes nothing more; there is no one to tell.
  write_all(fd, bytes.data(), bytes.size());
}

// A tool started with standard input, output or error closed would find
// its own descriptors there (the signal pipe on descriptor 0, and a key
// wait on its own pipe for ever), so each closed one is put on /dev/null.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are open, so this takes fd itself.
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

std::string join_arguments(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

}  // namespace

RealMachine::RealMachine(int argc, char** argv, Display* display, int in_fd, int out_fd, int err_fd)
    : tail_(join_arguments(argc, argv)),
      in_fd_(in_fd),
      out_fd_(out_fd),
      err_fd_(err_fd),
      display_(display),
      input_(in_fd, [this](bool continued) { woken(continued); }),
      key_fd_(in_fd) {
  // The signal handlers go in with the first thing they must undo.
  open_standard_descriptors();
}

RealMachine::~RealMachine() {
  flush_console();
  leave_graphics();
  leave_key_mode();
}

void RealMachine::flush_console() {
  write_text(out_fd_, console_);
  line_.follow(console_);
  console_.clear();
}

void RealMachine::console_write(std::string_view bytes) {
  console_.append(bytes);
  if (console_.size() >= 4096) flush_console();
}

void RealMachine::report_error(std::string_view text) {
  flush_console();
  write_text(err_fd_, text);
}

std::string RealMachine::shown_name(std::string_view name, Stream stream) {
  return isatty(stream == Stream::console ? out_fd_ : err_fd_) ? visible_name(name)
                                                               : std::string(name);
}

void RealMachine::enter_key_mode() {
  if (key_mode_ || !isatty(key_fd_)) return;
  if (graphics_ && display_ != nullptr && display_->keeps_keys_unechoed() &&
      display_->key_fd() == key_fd_)
    return;
  // Keys one at a time and unechoed; Ctrl+C and Ctrl+Z still signal.
  key_mode_.emplace(key_fd_, 1);
  if (!*key_mode_) key_mode_.reset();
}

std::optional<Key> RealMachine::read_key() {
  flush_console();
  enter_key_mode();
  show_screen();
  return decoder_.next(input_);
}

void RealMachine::show_screen() {
  if (graphics_ && display_ != nullptr) display_->show(screen());
}

void RealMachine::woken(bool continued) {
  if (graphics_) {
    if (continued && display_ != nullptr) display_->lost();
    show_screen();
  } else if (continued && isatty(out_fd_)) {
    // The shell wrote over the line while the tool was stopped ("Stopped",
    // then the fg command): the line again as it stood, the cursor where
    // it was.
    write_text(out_fd_, line_.redraw());
  }
}

WorkBuffer RealMachine::allocate_work_buffer(std::size_t size) {
  return WorkBuffer::allocate(size);
}

LoadResult RealMachine::read_file(const FileRequest& request, std::span<std::uint8_t> buffer) {
  LoadResult r = load_into(request, buffer, &held_, *files_);
  // Holding the font's lock, clear what a killed maker left beside it.
  if (r.status == LoadResult::Status::loaded)
    r.leftovers = remove_replace_leftovers(held_, *files_);
  return r;
}

ReplaceResult RealMachine::replace_file(std::span<const std::uint8_t> header,
                                        std::span<const std::uint8_t> data) {
  if (!held_.held()) return {ReplaceResult::Status::unchanged, "it was not read for rewriting"};
  // Past a file size limit a write then fails with EFBIG like any other,
  // instead of the signal ending the run with the new file half written.
  signal(SIGXFSZ, SIG_IGN);
  ReplaceHooks hooks;
  hooks.on_temp_name = [this](const char* path) {
    posix_signals::way_out().keep_temp_file(nullptr);
    temp_file_ = path;
    if (!temp_file_.empty()) posix_signals::way_out().keep_temp_file(temp_file_.c_str());
  };
  hooks.hold_signals = posix_signals::hold_signals;
  hooks.release_signals = posix_signals::release_signals;
  return replace_atomically(held_, header, data, *files_, hooks);
}

void RealMachine::UnmapScreen::operator()(Screen* s) const { munmap(s, sizeof(Screen)); }

Screen& RealMachine::screen() {
  if (!screen_) {
    // A Screen is bytes alone, so the system's zero pages are a cleared
    // one. (malloc's memory would be cleared by hand, every page of it.)
    void* p =
        mmap(nullptr, sizeof(Screen), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    screen_.reset(static_cast<Screen*>(p));
  }
  return *screen_;
}

void RealMachine::set_video_mode(std::uint8_t mode) {
  flush_console();
  if (mode == video_mode::graphics) {
    if (screen_)
      screen_->clear();
    else
      screen();  // new, and so black already
    graphics_ = true;
    if (display_ != nullptr) {
      display_->enter();
      // The key comes from the terminal that shows the picture, even when
      // standard input is a pipe or a file.
      if (int fd = display_->key_fd(); fd >= 0) {
        use_key_fd(fd);
        input_.set_filter(display_->key_filter());
      }
      input_.set_redraw_fd(display_->redraw_fd());
      input_.set_output(display_->key_wait_output());
    }
  } else {
    leave_graphics();
  }
}

void RealMachine::leave_graphics() {
  if (!graphics_) return;
  graphics_ = false;
  input_.set_filter(nullptr);
  use_key_fd(in_fd_);  // the picture's terminal closes with it
  input_.set_redraw_fd(-1);
  input_.set_output(nullptr);
  if (display_ != nullptr) display_->leave();
}

void RealMachine::use_key_fd(int fd) {
  if (fd == key_fd_) return;
  leave_key_mode();
  key_fd_ = fd;
  input_.set_fd(fd);
}

void RealMachine::leave_key_mode() { key_mode_.reset(); }

}  // namespace kvt
