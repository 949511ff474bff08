// Domain to ASCII: UTS 46 through ICU, with the options the URL Standard sets.
#include <unicode/uidna.h>

#include <climits>
#include <memory>

#include "shell/text/text.hpp"
#include "shell/url/errors.hpp"
#include "shell/url/host.hpp"
#include "shell/url/url.hpp"

namespace shell::url {
namespace detail {
namespace {

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using IdnaHandle = std::unique_ptr<UIDNA, IdnaCloser>;

// CheckBidi and CheckJoiners always, nontransitional processing always; the
// STD3 rules only when strict. ICU has no switch for CheckHyphens and
// VerifyDnsLength: their errors are dropped below unless strict.
IdnaHandle open_idna(bool be_strict) {
  uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                     UIDNA_NONTRANSITIONAL_TO_UNICODE;
  if (be_strict) options |= UIDNA_USE_STD3_RULES;
  UErrorCode status = U_ZERO_ERROR;
  IdnaHandle idna(uidna_openUTS46(options, &status));
  if (U_FAILURE(status)) return nullptr;
  return idna;
}

// The instances are immutable once open, so threads share them.
const UIDNA* idna_instance(bool be_strict) {
  static const IdnaHandle lenient = open_idna(false);
  static const IdnaHandle strict = open_idna(true);
  return be_strict ? strict.get() : lenient.get();
}

constexpr uint32_t LENIENT_IGNORED_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                            UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                            UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::optional<std::string> uts46_to_ascii(std::string_view domain, bool be_strict) {
  const UIDNA* idna = idna_instance(be_strict);
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return std::nullopt;
  std::string out(domain.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                            static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    uint32_t errors = info.errors;
    if (!be_strict) errors &= ~LENIENT_IGNORED_ERRORS;
    if (U_FAILURE(status) || errors != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict, std::string_view& error) {
  // ASCII input skips UTS 46, as browsers do: it would only lower-case it, and
  // they keep ASCII labels that merely look like Punycode ("xn--a").
  std::optional<std::string> result;
  if (!be_strict && text::is_ascii(domain)) {
    result = ascii_lowercase(domain);
  } else {
    result = uts46_to_ascii(text::to_valid_utf8(domain), be_strict);
  }
  if (!result || result->empty()) {
    error = errors::INVALID_IDN;
    return std::nullopt;
  }
  if (contains_forbidden_domain_code_point(*result)) {
    error = errors::INVALID_DOMAIN_CHARACTER;
    return std::nullopt;
  }
  return result;
}

}  // namespace detail

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string_view error;
  return detail::domain_to_ascii(domain, be_strict, error);
}

}  // namespace shell::url
