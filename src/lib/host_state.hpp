// The managed host state: long-lived objects created once at start-up and reached by their type
// by commands and hooks for the life of the process.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>

#include "lib/app_paths.hpp"

namespace ulvo {

namespace platform {
class Shell;
}

class HostState {
  public:
    HostState(platform::Shell& shell, AppPaths paths) : shell_(shell), paths_(std::move(paths)) {}
    HostState(const HostState&) = delete;
    HostState& operator=(const HostState&) = delete;

    platform::Shell& shell() const { return shell_; }
    const AppPaths& paths() const { return paths_; }

    template <class T, class... A>
    T& manage(A&&... args) {
        auto object = std::make_shared<T>(std::forward<A>(args)...);
        T& ref = *object;
        objects_[std::type_index(typeid(T))] = std::move(object);
        return ref;
    }

    template <class T>
    T& get() const {
        auto found = objects_.find(std::type_index(typeid(T)));
        if (found == objects_.end()) throw std::logic_error(std::string("unmanaged state: ") + typeid(T).name());
        return *static_cast<T*>(found->second.get());
    }

    template <class T>
    bool has() const {
        return objects_.count(std::type_index(typeid(T))) != 0;
    }

  private:
    platform::Shell& shell_;
    AppPaths paths_;
    std::map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace ulvo
