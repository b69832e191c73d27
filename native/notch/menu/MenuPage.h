#pragma once
// The page the menu shows; two pages carry the id of what they show.

#include <string>

namespace mirel::notch {

struct MenuPage {
    enum class Kind { agent, model, home, agents, services, permissions, models };

    Kind kind = Kind::home;
    std::string id; // for `agent` and `model` only

    static MenuPage agent(std::string id) { return {Kind::agent, std::move(id)}; }
    static MenuPage model(std::string id) { return {Kind::model, std::move(id)}; }

    bool operator==(const MenuPage&) const = default;
};

} // namespace mirel::notch
