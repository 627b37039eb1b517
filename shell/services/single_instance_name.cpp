#include "shell/services/single_instance_name.hpp"

#include <vector>

namespace shell::services {
namespace {

constexpr std::string_view kSuffix = "SingleInstance";
constexpr size_t kMaxNameLength = 255;  // D-Bus limit for any name

bool is_element_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Element rules of a well-known bus name: [A-Za-z0-9_-]+, not starting with a digit.
std::string clean_element(std::string_view raw) {
    std::string out;
    for (char c : raw) out += is_element_char(c) ? c : '_';
    if (!out.empty() && out[0] >= '0' && out[0] <= '9') out.insert(out.begin(), '_');
    return out;
}

std::vector<std::string> elements_of(std::string_view identifier) {
    std::vector<std::string> elements;
    size_t start = 0;
    while (start <= identifier.size()) {
        size_t dot = identifier.find('.', start);
        if (dot == std::string_view::npos) dot = identifier.size();
        if (dot > start) elements.push_back(clean_element(identifier.substr(start, dot - start)));
        start = dot + 1;
    }
    return elements;
}

}  // namespace

std::string single_instance_bus_name(std::string_view identifier) {
    std::string name;
    for (const auto& element : elements_of(identifier)) {
        name += element;
        name += '.';
    }
    // A bus name needs two elements; an empty identifier still gets one of its own.
    if (name.empty()) name = "app.";
    const size_t room = kMaxNameLength - kSuffix.size();
    if (name.size() > room) {
        name.resize(room - 1);
        while (!name.empty() && name.back() == '.') name.pop_back();
        name += '.';
    }
    return name + std::string(kSuffix);
}

std::string single_instance_object_path(std::string_view bus_name) {
    std::string path = "/";
    for (char c : bus_name) path += c == '.' ? '/' : (c == '-' ? '_' : c);
    return path;
}

}  // namespace shell::services
