/*
 * Sets up alert counting and answers scrapes from it. The factory makes the shared counts first,
 * then hands them to a listener that fills them from its own thread, while a scrape only copies
 * them out. Where no listener runs, the collector is still built, with a null listener_, and
 * exposes the same counts.
 */
#include "collectors/alerts/collector.h"

#include <pwd.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "collectors/alerts/catalogue.h"
#include "collectors/alerts/settings.h"
#include "logger/logger.h"

namespace corvane::collectors::alerts {

namespace {

struct Account {
  uid_t uid;
  gid_t gid;
};

// The text fields of the passwd entry point into buf, which ends with this call, so only the
// numeric ids are returned. An unknown name leaves found null with a zero return value, hence both
// checks.
std::optional<Account> lookUp(const std::string& name) {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
  return Account{found->pw_uid, found->pw_gid};
}

// Looks at the parent, since the socket file itself is only made by Listener::Start: for
// /run/x/a.sock it checks /run/x.
bool directoryExists(const std::string& path) {
  struct stat st {};
  const std::string dir = std::filesystem::path(path).parent_path().string();
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

AlertsCollector::AlertsCollector(std::shared_ptr<EventCounts> counts, std::unique_ptr<Listener> listener)
    : counts_(std::move(counts)), listener_(std::move(listener)) {}

utils::Error AlertsCollector::Update(exposition::MetricSink& out, const utils::RequestContext&) {
  counts_->expose(out);
  return {};
}

const kit::Catalogue& AlertsCollector::families() const { return alertsFamilies().catalogue; }

void AlertsCollector::Stop() {
  if (listener_) listener_->Stop();
}

utils::Result<std::shared_ptr<kit::Collector>> NewAlertsCollector(const kit::CollectorInputs& inputs) {
  const auto settings = kit::SettingsOr(inputs, AlertsSettings{});
  auto counts = std::make_shared<EventCounts>(settings.seriesLimit);
  // Only the default path is skipped here; a configured one goes on to Start, so its failure is
  // returned as an error.
  if (!settings.socketGiven && !directoryExists(settings.socket)) {
    LOG_INFO("Not listening for alert events: the socket's directory does not exist",
             {{"socket", settings.socket}});
    return {std::make_shared<AlertsCollector>(counts, nullptr), {}};
  }
  const auto account = lookUp(settings.sender);
  if (!account) {
    LOG_WARN("The alert agent's account does not exist; every sender is refused", {{"account", settings.sender}});
  }
  // Without an account both ids stay unset, and the listener then refuses and counts every
  // connection.
  ListenerSettings listen{.path = settings.socket};
  if (account) {
    listen.sender = account->uid;
    listen.senderGroup = account->gid;
  }
  auto started = Listener::Start(std::move(listen), counts);
  if (started.err) {
    if (settings.socketGiven) return {nullptr, utils::Error::Wrap("alert socket", started.err)};
    LOG_WARN("Not listening for alert events", {{"socket", settings.socket}, {"error", started.err}});
    return {std::make_shared<AlertsCollector>(counts, nullptr), {}};
  }
  LOG_INFO("Listening for alert events", {{"socket", settings.socket}, {"account", settings.sender}});
  return {std::make_shared<AlertsCollector>(counts, std::move(started.value)), {}};
}

}  // namespace corvane::collectors::alerts
