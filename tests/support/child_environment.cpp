/*
 * Builds a child's environment as owned strings, then the array of pointers into them.
 */
#include "support/child_environment.h"

extern char** environ;

namespace kestrelink::test {

std::vector<std::string> environment_with(const std::map<std::string, std::string>& more) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name ends at the first '=', so "A=b=c" is compared as "A"; an entry without one is
        // compared whole.
        if (!more.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [name, value] : more)
        env.push_back(name + "=" + value);
    return env;
}

std::vector<char*> null_ended(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& t : texts)
        pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace kestrelink::test
