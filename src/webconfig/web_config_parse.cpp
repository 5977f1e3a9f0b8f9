// Strict decoding of the web configuration: each mapping of the file has a
// table of the keys it takes, a key not in the table is an error, and every
// error names its line and the key's full path.
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <array>
#include <set>
#include <span>

#include "config/duration.h"
#include "utils/equal_fold.h"
#include "utils/quote.h"
#include "webconfig/basic_auth.h"
#include "webconfig/tls_names.h"
#include "webconfig/web_config.h"

namespace corvane::webconfig {

namespace {

using utils::Error;

// Extra headers the file may set, as the toolkit's format allows them, with
// the values a header is restricted to (compared without regard to case).
struct HeaderRule {
  // The usual spelling, which is what goes into the response whatever case the file used.
  std::string_view name;
  // Unused places stay empty. An empty first place leaves the value free, and a rule with one
  // value has an empty second place, so a comparison with these must skip empty entries.
  std::array<std::string_view, 2> only;
};

// Looked up without regard to case. The order here is also the order in which the error message
// lists the names.
constexpr std::array<HeaderRule, 5> kHeaders{{
    {"Strict-Transport-Security", {}},
    {"X-Content-Type-Options", {"nosniff"}},
    {"X-Frame-Options", {"deny", "sameorigin"}},
    {"X-XSS-Protection", {}},
    {"Content-Security-Policy", {}},
}};

// Joins the table's names with ", " for the error on a header that is not in it, so a new row
// shows up in that message without further work.
std::string headerNames() {
  std::string out;
  for (const auto& rule : kHeaders) out.append(out.empty() ? "" : ", ").append(rule.name);
  return out;
}

// Key's decoders take a Parser and Parser::mapping takes a table of Keys, so one of the two has to
// be declared ahead.
class Parser;

// One key a mapping takes and how its value is decoded into the target.
template <class T>
struct Key {
  std::string_view name;
  // A plain function pointer keeps the tables constexpr. A lambda used here can capture nothing,
  // so what it needs must come through the parser or the target.
  Error (*decode)(Parser& p, const YAML::Node& value, const std::string& path, T& target);
};

// The decoders share one of these for a whole parse. It carries the directory for relative names
// and the one fact about the file that the decoded record cannot show, clientAuthGiven.
class Parser {
 public:
  explicit Parser(std::string_view dir) : dir_(dir) {}

  Error at(const YAML::Node& node, const std::string& text) const {
    return Error::New("line " + std::to_string(node.Mark().line + 1) + ": " + text);
  }

  // Decodes every entry of a mapping through `keys`. A null value counts as
  // absent; a key given twice or not in the table is an error.
  template <class T>
  Error mapping(const YAML::Node& node, const std::string& path, std::span<const Key<T>> keys, T& target) {
    if (!node.IsMap()) return at(node, (path.empty() ? "the web configuration" : path) + " must be a mapping");
    std::set<std::string> seen;
    for (const auto& entry : node) {
      const YAML::Node& keyNode = entry.first;
      if (!keyNode.IsScalar()) return at(keyNode, "a key must be a text");
      const std::string& name = keyNode.Scalar();
      // At the top the path is empty and the name stands alone; below it the names are joined, as
      // in "tls_server_config.cert_file".
      const std::string full = path.empty() ? name : path + "." + name;
      // yaml-cpp hands over both entries of a repeated key, so without this check the later one
      // would be decoded over the earlier.
      if (!seen.insert(name).second) return at(keyNode, "key " + utils::quote(full) + " given twice");
      const Key<T>* key = nullptr;
      for (const auto& k : keys) {
        if (k.name == name) key = &k;
      }
      if (key == nullptr) return at(keyNode, "unknown key " + utils::quote(full));
      // Tested after the lookup, so an unknown key is an error even with no value. A known one,
      // such as "burst:" with nothing behind it, leaves the target's default in place.
      if (entry.second.IsNull()) continue;
      // The first error ends the decoding and leaves the target partly filled; ParseWebConfig
      // throws that away.
      if (Error err = key->decode(*this, entry.second, full, target)) return err;
    }
    return {};
  }

  Error text(const YAML::Node& node, const std::string& path, std::string& out) const {
    // The text is taken as written, without regard to its YAML type, so an unquoted number passes
    // too. Null is not a scalar and is refused.
    if (!node.IsScalar()) return at(node, path + " must be a text");
    out = node.Scalar();
    return {};
  }

  Error file(const YAML::Node& node, const std::string& path, std::string& out) const {
    if (Error err = text(node, path, out)) return err;
    // With dir "/etc/corvane", "tls.crt" becomes "/etc/corvane/tls.crt" and "/srv/tls.crt" stays
    // as it is. An empty name must stay empty, both because front() needs a character and because
    // checkTls recognises a missing file by it.
    if (!out.empty() && out.front() != '/' && !dir_.empty()) out = dir_ + "/" + out;
    return {};
  }

  // yaml-cpp tags a plain scalar "?" and a quoted one "!", which is how the two are told apart.
  // Its conversion also takes yes/no and on/off.
  Error boolean(const YAML::Node& node, const std::string& path, bool& out) const {
    // A quoted "true" is a text, as in the toolkit's own decoding.
    if (!node.IsScalar() || (node.Tag() != "?" && node.Tag() != "tag:yaml.org,2002:bool") ||
        !YAML::convert<bool>::decode(node, out)) {
      return at(node, path + " must be true or false");
    }
    return {};
  }

  // Appends without clearing, so callers pass an empty vector. An empty list is accepted and adds
  // nothing; a null item is an error.
  Error texts(const YAML::Node& node, const std::string& path, std::vector<std::string>& out) const {
    if (!node.IsSequence()) return at(node, path + " must be a list of texts");
    for (const auto& item : node) {
      if (!item.IsScalar()) return at(item, path + " must be a list of texts");
      out.push_back(item.Scalar());
    }
    return {};
  }

  // A Go duration ("1s", "1m30s"), or a bare integer of nanoseconds, as the
  // toolkit's YAML decoding reads a duration.
  Error duration(const YAML::Node& node, const std::string& path, std::chrono::nanoseconds& out) const {
    std::int64_t ns = 0;
    // The bare integer is tried first: "1000000000" is one second. For "1s" the number ends before
    // the "s", integer() says no and the text goes on to ParseDuration.
    if (node.IsScalar() && integer(node.Scalar(), ns)) {
      out = std::chrono::nanoseconds(ns);
      return {};
    }
    // The empty result for a node that is not a scalar is only a filler: the next line tests the
    // node again before it looks at the result.
    auto parsed = node.IsScalar() ? config::ParseDuration(node.Scalar()) : utils::Result<std::chrono::nanoseconds>{};
    if (!node.IsScalar() || parsed.err) return at(node, path + " must be a duration such as 1s");
    out = parsed.value;
    return {};
  }

  // Negative numbers pass, and one beyond 64 bits is refused. The value in `out` counts only when
  // no error is returned.
  Error whole(const YAML::Node& node, const std::string& path, std::int64_t& out) const {
    if (!node.IsScalar() || !integer(node.Scalar(), out)) return at(node, path + " must be a whole number");
    return {};
  }

  // A mapping of texts to texts, each name once: `take(key node, name,
  // value)` for each entry in file order.
  template <class Take>
  Error textMap(const YAML::Node& node, const std::string& path, Take take) const {
    // Unlike mapping(), this has no table of names and does not skip null: a name without a value
    // fails the scalar check below.
    if (!node.IsMap()) return at(node, path + " must be a mapping");
    std::set<std::string> seen;
    for (const auto& entry : node) {
      if (!entry.first.IsScalar()) return at(entry.first, "a key must be a text");
      const std::string& name = entry.first.Scalar();
      if (!seen.insert(name).second) return at(entry.first, path + ": " + utils::quote(name) + " given twice");
      if (!entry.second.IsScalar()) return at(entry.second, path + "." + name + " must be a text");
      if (Error err = take(entry.first, name, entry.second.Scalar())) return err;
    }
    return {};
  }

  // Set once client_auth_type has been decoded. TlsServerConfig holds NoClientCert both by default
  // and when the file says so, and checkTls must treat the two differently when a client_ca_file
  // is given.
  std::optional<ClientAuth> clientAuthGiven;

 private:
  // The number must reach the end of the text: "10s" stops at the "s" and fails. An empty text and
  // a value outside 64 bits fail through res.ec.
  static bool integer(const std::string& text, std::int64_t& out) {
    const char* end = text.data() + text.size();
    auto res = std::from_chars(text.data() + (text.starts_with('+') ? 1 : 0), end, out);
    return res.ec == std::errc() && res.ptr == end;
  }

  // A copy, so the parser does not depend on the caller's text. When empty, relative names are
  // left as given.
  std::string dir_;
};

// Serves min_version and max_version alike. `out` is written only when the name is known.
Error decodeVersion(Parser& p, const YAML::Node& node, const std::string& path, TlsVersion& out) {
  std::string name;
  if (Error err = p.text(node, path, name)) return err;
  const auto version = tlsVersionByName(name);
  if (!version) return p.at(node, path + ": unknown TLS version " + utils::quote(name) + " (one of " + tlsVersionNames() + ")");
  out = *version;
  return {};
}

// The array size must equal the number of rows. A spare element would have an empty name and a
// null decode, and a quoted empty key in the file would match it.
constexpr std::array<Key<TlsServerConfig>, 10> kTlsKeys{{
    {"cert_file", [](Parser& p, const YAML::Node& n, const std::string& path, TlsServerConfig& t) {
       return p.file(n, path, t.certFile);
     }},
    {"key_file", [](Parser& p, const YAML::Node& n, const std::string& path, TlsServerConfig& t) {
       return p.file(n, path, t.keyFile);
     }},
    {"client_auth_type", [](Parser& p, const YAML::Node& n, const std::string& path, TlsServerConfig& t) {
       std::string name;
       if (Error err = p.text(n, path, name)) return err;
       const auto auth = clientAuthByName(name);
       if (!auth) {
         return p.at(n, path + ": unknown client authentication type " + utils::quote(name) + " (one of " +
                            clientAuthNames() + ")");
       }
       t.clientAuth = *auth;
       // Recorded for NoClientCert as well: giving the type at all is what stops checkTls from
       // choosing one.
       p.clientAuthGiven = *auth;
       return Error();
     }},
    {"client_ca_file", [](Parser& p, const YAML::Node& n, const std::string& path, TlsServerConfig& t) {
       return p.file(n, path, t.clientCaFile);
     }},
    {"client_allowed_sans", [](Parser& p, const YAML::Node& n, const std::string& path, TlsServerConfig& t) {
       return p.texts(n, path, t.clientAllowedSans);
     }},
    {"min_version", [](Parser& p, const YAML::Node& n, const std::string& path, TlsServerConfig& t) {
       return decodeVersion(p, n, path, t.minVersion);
     }},
    {"max_version", [](Parser& p, const YAML::Node& n, const std::string& path, TlsServerConfig& t) {
       // Decoded into a local because the target is an optional, which stays absent if the name is
       // unknown.
       TlsVersion version{};
       if (Error err = decodeVersion(p, n, path, version)) return err;
       t.maxVersion = version;
       return Error();
     }},
    {"cipher_suites", [](Parser& p, const YAML::Node& n, const std::string& path, TlsServerConfig& t) {
       std::vector<std::string> names;
       if (Error err = p.texts(n, path, names)) return err;
       for (const auto& name : names) {
         const auto cipher = opensslCipher(name);
         // texts() keeps no nodes, so the error points at the list and names the suite. One
         // unknown suite fails the load instead of being left out.
         if (!cipher) return p.at(n, path + ": unknown or unavailable cipher suite " + utils::quote(name));
         t.cipherSuites.push_back(*cipher);
       }
       return Error();
     }},
    {"curve_preferences", [](Parser& p, const YAML::Node& n, const std::string& path, TlsServerConfig& t) {
       std::vector<std::string> names;
       if (Error err = p.texts(n, path, names)) return err;
       for (const auto& name : names) {
         const auto curve = opensslCurve(name);
         if (!curve) return p.at(n, path + ": unknown curve " + utils::quote(name) + " (one of " + curveNames() + ")");
         t.curves.push_back(*curve);
       }
       return Error();
     }},
    {"prefer_server_cipher_suites", [](Parser& p, const YAML::Node& n, const std::string& path, TlsServerConfig& t) {
       return p.boolean(n, path, t.preferServerCipherSuites);
     }},
}};

// Each entry is looked up, its value checked for control characters and then against the permitted
// values, and only then appended, so the list keeps the file's order.
Error decodeHeaders(Parser& p, const YAML::Node& node, const std::string& path, WebConfig& c) {
  return p.textMap(node, path, [&](const YAML::Node& key, const std::string& name, const std::string& value) {
    const HeaderRule* rule = nullptr;
    for (const auto& r : kHeaders) {
      if (utils::EqualFold(r.name, name)) rule = &r;
    }
    if (rule == nullptr) {
      return p.at(key, path + ": header " + utils::quote(name) + " cannot be set (one of " + headerNames() + ")");
    }
    const std::string canonical(rule->name);
    // A line break in a value would end the header and start another in the response. The loop
    // variable is unsigned because bytes from 0x80 up, as in UTF-8 text, could otherwise be
    // negative and count as below 0x20.
    for (unsigned char ch : value) {
      if ((ch < 0x20 && ch != '\t') || ch == 0x7f) {
        return p.at(key, path + ": the value of " + canonical + " holds a control character");
      }
    }
    // "DENY" passes for X-Frame-Options and is kept as written. Empty places are skipped because
    // X-Content-Type-Options has one, and an empty value would match it.
    if (!rule->only[0].empty() &&
        std::none_of(rule->only.begin(), rule->only.end(),
                     [&](std::string_view allowed) { return !allowed.empty() && utils::EqualFold(allowed, value); })) {
      std::string allowed(rule->only[0]);
      if (!rule->only[1].empty()) allowed.append(" or ").append(rule->only[1]);
      return p.at(key, path + ": " + canonical + " must be " + allowed);
    }
    c.headers.emplace_back(canonical, value);
    return Error();
  });
}

constexpr std::array<Key<WebConfig>, 2> kHttpKeys{{
    {"headers", decodeHeaders},
    // The toolkit's switch for HTTP/2. Accepted so that existing files load;
    // this server speaks HTTP/1.1 only, whatever it says.
    {"http2", [](Parser& p, const YAML::Node& n, const std::string& path, WebConfig&) {
       // The value goes nowhere, but it must still be a boolean for the file to load.
       bool ignored = false;
       return p.boolean(n, path, ignored);
     }},
}};

// Neither a hash nor any part of one goes into a message.
Error decodeUsers(Parser& p, const YAML::Node& node, const std::string& path, WebConfig& c) {
  return p.textMap(node, path, [&](const YAML::Node& key, const std::string& user, const std::string& hash) {
    if (user.find(':') != std::string::npos) {
      return p.at(key, path + ": user name " + utils::quote(user) + " holds a colon, which basic authentication cannot send");
    }
    // A hash in the place of a user name is not repeated in the error.
    if (IsBcryptHash(user)) {
      return p.at(key, path + ": a user name is a bcrypt hash; are a user name and its hash swapped?");
    }
    // Must follow the test for a hash in the name's place, since this message quotes the user
    // name.
    if (!IsBcryptHash(hash)) return p.at(key, path + ": the hash of user " + utils::quote(user) + " is not a bcrypt hash");
    // textMap has already refused a repeated name, so this insertion takes place each time.
    c.users.emplace(user, hash);
    return Error();
  });
}

// The rules between the TLS keys, checked once the mapping is read.
Error checkTls(const Parser& p, const YAML::Node& node, TlsServerConfig& tls) {
  // These rules concern several keys at once, so the error gives the line of the section and not
  // of one key.
  auto fail = [&](const std::string& text) { return p.at(node, "tls_server_config: " + text); };
  // A key with a null value or an empty text counts as missing here.
  if (tls.certFile.empty() || tls.keyFile.empty()) return fail("cert_file and key_file are both required");
  // Relies on TlsVersion being declared from oldest to newest. Equal versions pass. The default
  // minimum takes part: a max_version of TLS11 with no min_version is refused.
  if (tls.maxVersion && *tls.maxVersion < tls.minVersion) {
    return fail("min_version " + std::string(tlsVersionName(tls.minVersion)) + " is above max_version " +
                std::string(tlsVersionName(*tls.maxVersion)));
  }
  // Has to come before `verifies` is worked out. A client_ca_file alone turns verification on,
  // while the same file with an explicit NoClientCert keeps that type and is refused below.
  if (!tls.clientCaFile.empty() && !p.clientAuthGiven) tls.clientAuth = ClientAuth::RequireAndVerifyClientCert;
  const bool verifies =
      tls.clientAuth == ClientAuth::VerifyClientCertIfGiven || tls.clientAuth == ClientAuth::RequireAndVerifyClientCert;
  const std::string authName(clientAuthName(tls.clientAuth));
  // A verifying type without client_ca_file verifies against the system's CAs.
  if (!verifies && !tls.clientCaFile.empty()) {
    return fail("client_ca_file is given but client_auth_type " + authName + " verifies no client certificate");
  }
  if (!verifies && !tls.clientAllowedSans.empty()) {
    return fail("client_allowed_sans needs a client_auth_type that verifies client certificates, not " + authName);
  }
  return {};
}

constexpr std::array<Key<RateLimit>, 2> kRateLimitKeys{{
    {"interval", [](Parser& p, const YAML::Node& n, const std::string& path, RateLimit& r) {
       return p.duration(n, path, r.interval);
     }},
    {"burst", [](Parser& p, const YAML::Node& n, const std::string& path, RateLimit& r) {
       return p.whole(n, path, r.burst);
     }},
}};

constexpr std::array<Key<WebConfig>, 4> kTopKeys{{
    {"tls_server_config", [](Parser& p, const YAML::Node& n, const std::string& path, WebConfig& c) {
       // Filled and checked on its own, then moved into the configuration, so c.tls is set only by
       // a section that passed the rules between its keys.
       TlsServerConfig tls;
       // The span is spelled out because T cannot be deduced through a conversion from std::array.
       // The same holds for the other calls of mapping().
       if (Error err = p.mapping(n, path, std::span<const Key<TlsServerConfig>>(kTlsKeys), tls)) return err;
       // An empty section asks for nothing, as an absent one.
       if (n.size() == 0) return Error();
       if (Error err = checkTls(p, n, tls)) return err;
       c.tls = std::move(tls);
       return Error();
     }},
    {"basic_auth_users", decodeUsers},
    {"http_server_config", [](Parser& p, const YAML::Node& n, const std::string& path, WebConfig& c) {
       return p.mapping(n, path, std::span<const Key<WebConfig>>(kHttpKeys), c);
     }},
    {"rate_limit", [](Parser& p, const YAML::Node& n, const std::string& path, WebConfig& c) {
       return p.mapping(n, path, std::span<const Key<RateLimit>>(kRateLimitKeys), c.rateLimit);
     }},
}};

}  // namespace

// The certificate and key come first, then the client CA if one is named; an empty path must not
// get into the list. Without TLS no file is named.
std::vector<std::string> WebConfig::files() const {
  std::vector<std::string> out;
  if (!tls) return out;
  out = {tls->certFile, tls->keyFile};
  if (!tls->clientCaFile.empty()) out.push_back(tls->clientCaFile);
  return out;
}

utils::Result<WebConfig> ParseWebConfig(std::string_view text, std::string_view dir) {
  utils::Result<WebConfig> result;
  try {
    const YAML::Node root = YAML::Load(std::string(text));
    // No document at all (an empty file, only comments) configures nothing.
    if (root.IsNull()) return result;
    Parser parser(dir);
    result.err = parser.mapping(root, "", std::span<const Key<WebConfig>>(kTopKeys), result.value);
  } catch (const YAML::ParserException& e) {
    // Marks count from 0, hence the additions. This handler must stand before the one for
    // YAML::Exception, which is the base class and would catch these too, losing the separate line
    // and column.
    result.err = Error::New("line " + std::to_string(e.mark.line + 1) + ", column " + std::to_string(e.mark.column + 1) +
                            ": " + e.msg);
  } catch (const YAML::Exception& e) {
    result.err = Error::New(e.what());
  }
  // A caller never sees a half-read configuration: on error the value is the default one, without
  // TLS, users or headers.
  if (result.err) result.value = WebConfig{};
  return result;
}

}  // namespace corvane::webconfig
