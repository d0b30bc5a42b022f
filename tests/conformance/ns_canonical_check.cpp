// ns_canonical_check: the namespace canonical form that dovan -n writes must
// itself be well-formed under dovan -n. The form is written for every
// well-formed ("valid" or "invalid") case of the conformance suite that the
// runner gives a namespace run, and for every document under the fixture
// directories that dovan -n accepts; each form is then read back with
// dovan -n, which must report nothing.
//
// usage: ns_canonical_check --dovan PATH --suite DIR [--fixtures DIR]...
//                           [--jobs N] [--work DIR]
//
// DIR is the suite's xmlconf/ directory; VIREL_XMLCONF_DIR, when set, takes
// its place, as for xmlconf_runner. Exit status: 0 when every form is
// well-formed, 1 when one is not (or a suite case gives no form), 2 for a
// usage error or an unreadable catalogue.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "catalogue.h"
#include "runs.h"
#include "selection.h"

namespace {

using namespace conformance;

struct Options {
  std::string dovan;
  std::string suiteDir;
  std::vector<std::string> fixtureDirs;
  std::string workDir;
  int jobs = 4;
};

[[noreturn]] void usage(const std::string &message) {
  std::cerr << "ns_canonical_check: " << message << "\n"
            << "usage: ns_canonical_check --dovan PATH --suite DIR [--fixtures DIR]...\n"
            << "                          [--jobs N] [--work DIR]\n";
  std::exit(2);
}

Options parseOptions(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--dovan") {
      o.dovan = value();
    } else if (arg == "--suite") {
      o.suiteDir = value();
    } else if (arg == "--fixtures") {
      o.fixtureDirs.push_back(value());
    } else if (arg == "--work") {
      o.workDir = value();
    } else if (arg == "--jobs") {
      o.jobs = std::atoi(value().c_str());
      if (o.jobs < 1) usage("--jobs needs a positive number");
    } else {
      usage("unknown argument " + arg);
    }
  }
  if (const char *dir = std::getenv("VIREL_XMLCONF_DIR"); dir && *dir) o.suiteDir = dir;
  if (o.dovan.empty()) usage("--dovan is required");
  if (o.suiteDir.empty()) usage("--suite (or VIREL_XMLCONF_DIR) is required");
  return o;
}

// A scratch directory, removed at the end unless the caller named it.
struct WorkDir {
  std::string path;
  bool owned = false;
  ~WorkDir() {
    std::error_code ignored;
    if (owned) std::filesystem::remove_all(path, ignored);
  }
};

bool prepareWorkDir(const std::string &wanted, WorkDir &work) {
  std::error_code ec;
  if (!wanted.empty()) {
    std::filesystem::create_directories(wanted, ec);
    work.path = wanted;
    return !ec;
  }
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/nscanon-XXXXXX";
  if (!mkdtemp(pattern.data())) return false;
  work.path = pattern;
  work.owned = true;
  return true;
}

// One document whose namespace canonical form is checked.
struct Source {
  std::string name;  // the case id, or the fixture's path
  std::string path;
  bool mustBeAccepted;  // a well-formed suite case; a fixture may be malformed
};

std::vector<Source> suiteSources(const Catalogue &catalogue) {
  std::vector<Source> sources;
  for (const TestCase &t : catalogue.cases) {
    if (leftOutReason(t) != LeftOut::None || !isNamespaceCase(t)) continue;
    if (t.type != "valid" && t.type != "invalid") continue;
    sources.push_back({t.id, t.path, true});
  }
  return sources;
}

std::vector<Source> fixtureSources(const std::vector<std::string> &dirs) {
  std::vector<Source> sources;
  for (const std::string &dir : dirs) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file() && it->path().extension() == ".xml")
        sources.push_back({it->path().string(), it->path().string(), false});
    }
  }
  std::sort(sources.begin(), sources.end(),
            [](const Source &a, const Source &b) { return a.path < b.path; });
  return sources;
}

// Whether a run ended normally without an error line.
bool accepted(const RunResult &r) {
  return r.started && !r.timedOut && r.exitStatus == 0 && r.out.empty();
}

std::string describe(const RunResult &r) {
  if (!r.started) return "not started: " + r.startError;
  if (r.timedOut) return "timed out";
  if (r.termSignal) return "ended by signal " + std::to_string(r.termSignal);
  std::string text = r.out.empty() ? r.err : r.out;
  if (text.size() > 300) text = text.substr(0, 300) + "...";
  return "exit " + std::to_string(r.exitStatus) + ": " + text;
}

}  // namespace

int main(int argc, char **argv) {
  const Options o = parseOptions(argc, argv);
  Catalogue catalogue;
  std::string error;
  if (!readCatalogue(o.suiteDir + "/xmlconf.xml", catalogue, error)) {
    std::cerr << "ns_canonical_check: " << error << "\n";
    return 2;
  }
  WorkDir work;
  if (!prepareWorkDir(o.workDir, work)) {
    std::cerr << "ns_canonical_check: cannot make a scratch directory\n";
    return 2;
  }
  std::vector<Source> sources = suiteSources(catalogue);
  const size_t suiteCount = sources.size();
  for (Source &s : fixtureSources(o.fixtureDirs)) sources.push_back(std::move(s));

  PoolSettings settings;
  settings.jobs = o.jobs;
  settings.workDir = work.path;
  // The form, as the suite's namespace run reads the document.
  std::vector<RunRequest> write;
  for (const Source &s : sources) write.push_back({{"-n", "-p"}, s.path, true, false});
  std::vector<RunResult> written = runAll(o.dovan, write, settings);

  // Each form goes into a file of its own, read back with no DTD to read.
  const std::string forms = work.path + "/forms";
  std::filesystem::create_directories(forms);
  std::vector<RunRequest> reread;
  std::vector<size_t> rereadSource;
  std::vector<std::string> faults;
  size_t notAccepted = 0;
  for (size_t i = 0; i < sources.size(); ++i) {
    const RunResult &r = written[i];
    if (!accepted(r) || !r.outputWritten) {
      if (sources[i].mustBeAccepted)
        faults.push_back(sources[i].name + ": dovan -n -p gives no canonical form (" + describe(r) +
                         ")");
      else
        ++notAccepted;
      continue;
    }
    const std::string file = forms + "/" + std::to_string(i) + ".xml";
    std::ofstream(file, std::ios::binary) << r.output;
    reread.push_back({{"-n"}, file, false, false});
    rereadSource.push_back(i);
  }
  std::vector<RunResult> read = runAll(o.dovan, reread, settings);
  size_t suiteChecked = 0;
  for (size_t k = 0; k < read.size(); ++k) {
    const Source &s = sources[rereadSource[k]];
    if (rereadSource[k] < suiteCount) ++suiteChecked;
    if (accepted(read[k])) continue;
    std::string form = written[rereadSource[k]].output;
    if (form.size() > 300) form = form.substr(0, 300) + "...";
    faults.push_back(s.name + " (" + s.path + "): its namespace canonical form is rejected by " +
                     "dovan -n: " + describe(read[k]) + "\n    the form: " + form);
  }

  std::cout << "namespace canonical forms read back with dovan -n: " << suiteChecked
            << " of the suite's well-formed cases, " << read.size() - suiteChecked << " fixtures ("
            << notAccepted << " fixtures not accepted by dovan -n, left out)\n";
  if (suiteChecked == 0) faults.push_back("no case of the suite was checked");
  for (const std::string &f : faults) std::cout << "FAULT " << f << "\n";
  return faults.empty() ? 0 : 1;
}
