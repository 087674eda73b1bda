#pragma once
// A fresh folder for one test, removed with everything in it afterwards.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace bk::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);
// The names of the entries of the folder `dir`.
std::set<std::string> names_in(const std::filesystem::path& dir);

}  // namespace bk::test
