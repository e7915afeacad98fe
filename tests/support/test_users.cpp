#include "test_users.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <initializer_list>
#include <regex>

#include "run_program.h"

namespace kvt::test {
namespace {

// Our names: "kvt" and the making process's id, then a for alice, b for
// bob and t for the team.
std::string our_name(pid_t pid, char who) { return "kvt" + std::to_string(pid) + who; }

// Runs a tool of the system's user database. Two tests making users at
// once contend for its lock, so a failure is tried again for a while.
std::string run_tool(const std::vector<std::string>& argv) {
  ProgramResult r;
  for (int tries = 0; tries < 50; ++tries) {
    r = run_program(ProgramRun{argv, "", ""});
    if (r.exit_status == 0) return "";
    usleep(100'000);
  }
  return argv[0] + " " + argv.back() + ": " + r.err;
}

void remove_user(const std::string& name) {
  if (getpwnam(name.c_str()) != nullptr) run_tool({"/usr/sbin/userdel", name});
  if (getgrnam(name.c_str()) != nullptr) run_tool({"/usr/sbin/groupdel", name});
}

void remove_group(const std::string& name) {
  if (getgrnam(name.c_str()) != nullptr) run_tool({"/usr/sbin/groupdel", name});
}

// Users and groups of ours whose making process is gone, killed before it
// could remove them.
void remove_stale() {
  const std::regex ours("^kvt([0-9]+)[abt]:");
  for (const char* file : {"/etc/passwd", "/etc/group"}) {
    std::ifstream in(file);
    std::string line;
    std::vector<std::string> stale;
    while (std::getline(in, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, ours)) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(m[1]));
      if (kill(pid, 0) != 0 && errno == ESRCH) stale.push_back(line.substr(0, line.find(':')));
    }
    for (const std::string& name : stale) {
      if (std::string(file) == "/etc/passwd") {
        remove_user(name);
      } else {
        remove_group(name);
      }
    }
  }
}

std::string make_user(const std::string& name, const std::string& team, gid_t team_gid,
                      TestUser& user) {
  std::string err = run_tool({"/usr/sbin/useradd", "--system", "--no-create-home", "--user-group",
                              "--shell", "/usr/sbin/nologin", "--groups", team, name});
  if (!err.empty()) return err;
  const passwd* pw = getpwnam(name.c_str());
  if (pw == nullptr) return "useradd made no " + name;
  user = {name, pw->pw_uid, pw->pw_gid, {pw->pw_gid, team_gid}};
  return "";
}

}  // namespace

TestTeam::TestTeam() {
  if (geteuid() != 0) {
    error_ = "only root may make users";
    return;
  }
  remove_stale();
  const pid_t pid = getpid();
  team_ = our_name(pid, 't');
  error_ = run_tool({"/usr/sbin/groupadd", "--system", team_});
  if (!error_.empty()) return;
  const group* gr = getgrnam(team_.c_str());
  if (gr == nullptr) {
    error_ = "groupadd made no " + team_;
    return;
  }
  team_gid_ = gr->gr_gid;
  error_ = make_user(our_name(pid, 'a'), team_, team_gid_, alice_);
  if (error_.empty()) error_ = make_user(our_name(pid, 'b'), team_, team_gid_, bob_);
}

TestTeam::~TestTeam() {
  if (geteuid() != 0) return;
  const pid_t pid = getpid();
  remove_user(our_name(pid, 'a'));
  remove_user(our_name(pid, 'b'));
  remove_group(our_name(pid, 't'));
}

}  // namespace kvt::test
