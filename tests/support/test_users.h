// Users and a group of a test's own, as a team sharing a font folder would
// have them: two users, each with a group of their own, both members of
// one team group. Made with the system's useradd and groupadd (so only as
// root) and removed again when the object goes, however the test ended;
// a later run also removes those that a killed run left.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kvt::test {

struct TestUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;              // the user's own group, also named name
  std::vector<gid_t> groups;  // the groups the user is a member of, gid first
};

class TestTeam {
 public:
  TestTeam();
  ~TestTeam();
  TestTeam(const TestTeam&) = delete;
  TestTeam& operator=(const TestTeam&) = delete;

  // "" when all were made, else what failed.
  const std::string& error() const { return error_; }
  const TestUser& alice() const { return alice_; }
  const TestUser& bob() const { return bob_; }
  const std::string& team() const { return team_; }
  gid_t team_gid() const { return team_gid_; }

 private:
  std::string error_;
  std::string team_;
  gid_t team_gid_ = 0;
  TestUser alice_;
  TestUser bob_;
};

}  // namespace kvt::test
