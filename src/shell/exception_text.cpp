/*
 * Turns the exception being handled into German text by rethrowing it and catching it by type.
 */
#include "shell/exception_text.hpp"

#include <exception>
#include <new>

namespace shell {

std::string current_exception_text() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "zu wenig Arbeitsspeicher";
  } catch (const std::exception& e) {
    return std::string("unerwarteter Fehler: ") + e.what();
  } catch (...) {
    return "unerwarteter Fehler";
  }
}

}  // namespace shell
