#pragma once
// Materials (the user's source videos), their classes, the uploads of their
// pieces and their analysis. Every query is scoped to the calling user.
// Analysis runs in the background: parse status 1 while it runs, then 2 with
// the results stored, or 3 with the reason; each change is pushed to the
// user's applications as "changeMaterial".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/analysis/analysis.h"
#include "service/jobs/jobs.h"
#include "service/push/hub.h"
#include "service/store/store.h"
#include "common/base/result.h"

namespace localservice::materials {

inline constexpr int kParseNone = 0;
inline constexpr int kParseRunning = 1;
inline constexpr int kParseDone = 2;
inline constexpr int kParseFailed = 3;

struct ListQuery {
  std::string keyword;
  int64_t classid = 0;  // 0: every class
  int64_t offset = 0;
  int64_t size = 10;
};

struct NewMaterial {
  std::string remarks;
  std::string path;
  int64_t classid = 0;
  int64_t type = 1;
  int64_t parsetype = 1;
};

// A live upload token's file, as the upload server receives it.
struct UploadSlot {
  int64_t id = 0;
  int64_t user = 0;
  int64_t type = 0;        // kUploadPicture or kUploadSound
  int64_t size = 0;        // the declared size: the most it may hold
  std::string storedName;  // the name it is kept under, chosen by the service
  std::string folder;      // where it is kept
};

inline constexpr int64_t kUploadSound = 1;
inline constexpr int64_t kUploadPicture = 2;

// An uploaded file named in a parse request: the upload server's id and url.
struct UploadedFile {
  int64_t id = 0;
  std::string url;
};

class Materials {
 public:
  static constexpr int64_t kUploadTokenSeconds = 3600;

  struct Settings {
    // The largest file one upload token grants.
    int64_t maxUploadBytes = int64_t(2) << 30;
    // Whether a material's own path may be read on this machine: only for
    // the service inside the application of the one user of this machine,
    // never for a service that members share.
    bool readLocalSources = false;
  };

  Materials(store::Store& store, push::Hub& hub, jobs::Jobs& jobs, Settings settings);

  base::Result<std::pair<nlohmann::json, int64_t>> List(int64_t user, const ListQuery& query);
  base::Result<int64_t> Add(int64_t user, const NewMaterial& material);
  base::Status Delete(int64_t user, int64_t id);
  base::Status ClearAll(int64_t user);
  base::Status Update(int64_t user, int64_t id, const std::optional<std::string>& remarks,
                      const std::optional<std::string>& path);
  // The material record, with `scripts` unless `simple`.
  base::Result<nlohmann::json> Detail(int64_t user, int64_t id, bool simple);

  base::Result<nlohmann::json> Classes(int64_t user);
  // A new class when `id` is empty, else a rename.
  base::Result<int64_t> SaveClass(int64_t user, std::optional<int64_t> id, const std::string& name);
  base::Status DeleteClass(int64_t user, int64_t id);

  // A one-use token for one file of at most `size` bytes.
  base::Result<std::string> NewUploadToken(int64_t user, int64_t type, const std::string& fileName, int64_t size);
  // The declared size of a live token's file; none for an unknown token.
  std::optional<int64_t> UploadSize(const std::string& token);
  // The file a live token may upload, with a fresh stored name.
  base::Result<UploadSlot> OpenUpload(const std::string& token);
  // Spends the slot's token and keeps the file written to `partial`, which
  // is renamed into place; returns the file's address.
  base::Result<std::string> KeepUpload(const UploadSlot& slot, const std::string& partial, const std::string& baseUrl);

  // Starts the analysis of a material from its source file or its uploaded
  // pieces.
  base::Status Parse(int64_t user, int64_t id, const std::vector<UploadedFile>& videos,
                     const std::vector<UploadedFile>& audio);
  // Analyses caught by a stop of the service are marked failed.
  base::Status RecoverAfterRestart();
  // The stored analysis of a material that has one.
  base::Result<analysis::Analysis> AnalysisOf(int64_t user, int64_t id);

 private:
  void RunAnalysis(int64_t user, int64_t id, std::string source, std::vector<std::string> pieces, std::stop_token stop);
  void Finish(int64_t user, int64_t id, const base::Result<analysis::Analysis>& result);

  store::Store& store_;
  push::Hub& hub_;
  jobs::Jobs& jobs_;
  Settings settings_;
};

// The material record the pages read.
nlohmann::json MaterialJson(SQLite::Statement& row);

}  // namespace localservice::materials
