#pragma once
// The D-Bus names under which the one running instance of a program is found.

#include <string>
#include <string_view>

namespace shell::services {

// A well-formed bus name for any identifier: "com.vexa.client" gives
// "com.vexa.client.SingleInstance"; characters a bus name may not hold become '_'.
std::string single_instance_bus_name(std::string_view identifier);

// The object path that goes with a bus name ("/com/vexa/client/SingleInstance").
std::string single_instance_object_path(std::string_view bus_name);

}  // namespace shell::services
