// Downloads an update package through the updater's own download, signature
// check included and nothing installed: the program's half of the download
// benchmark. The package lands beside the bundle folder, as the program's
// does; prints its size.
//
//   bench_update_download <address> <public key file, Base64> <signature file, Base64> <CA file> <bundle folder>
#include <chrono>
#include <cstdio>
#include <utility>

#include "shell/updater/updater.hpp"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <address> <public key, Base64> <signature, Base64> <CA file> <bundle folder>\n",
                 argv[0]);
    return 2;
  }
  auto key = shell::updater::parse_public_key(argv[2]);
  auto running = shell::parse_semver("1.0.0");
  if (!key || !running) {
    std::fprintf(stderr, "%s\n", !key ? key.error().c_str() : running.error().c_str());
    return 2;
  }
  shell::updater::UpdaterSettings settings;
  settings.pubkey = *key;
  settings.current_version = *running;
  settings.extra_ca_file = argv[4];
  settings.bundle_dir = argv[5];
  shell::updater::Updater updater(std::move(settings));

  shell::updater::Update update;
  update.current_version = "1.0.0";
  update.version = "9.9.9";
  update.download_url = argv[1];
  update.signature = argv[3];
  update.download_timeout = std::chrono::seconds(600);  // the size is the benchmark's choice, not the limit's
  auto package = updater.download(update, {});
  if (!package) {
    std::fprintf(stderr, "%s\n", package.error().c_str());
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(package->size()));
  return 0;
}
