// Puts a variable back as it was when the guard was made, however the test ends: declared at the start of
// a test, it restores what the test changes even when an ASSERT returns early.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <string>
#include <type_traits>

template <typename T> class Restore {
  public:
    explicit Restore(T &place) : Place(place), Saved(place) {}
    ~Restore() { Place = Saved; }
    Restore(const Restore &) = delete;
    Restore &operator=(const Restore &) = delete;

    // The value as it was.
    const T &Value() const { return Saved; }

  private:
    T &Place;
    const T Saved;
};

template <typename T, std::size_t N> class Restore<T[N]> {
  public:
    explicit Restore(T (&place)[N]) : Place(place) {
        std::copy(std::begin(place), std::end(place), Saved.begin());
    }
    ~Restore() { std::copy(Saved.begin(), Saved.end(), std::begin(Place)); }
    Restore(const Restore &) = delete;
    Restore &operator=(const Restore &) = delete;

  private:
    T (&Place)[N];
    std::array<std::remove_cv_t<T>, N> Saved;
};

// The same for an environment variable: set or unset again as it was.
class RestoreEnv {
  public:
    explicit RestoreEnv(const char *name) : Name(name) {
        if (const char *v = std::getenv(name)) {
            Was = true;
            Saved = v;
        }
    }
    ~RestoreEnv() {
        if (Was)
            setenv(Name.c_str(), Saved.c_str(), 1);
        else
            unsetenv(Name.c_str());
    }
    RestoreEnv(const RestoreEnv &) = delete;
    RestoreEnv &operator=(const RestoreEnv &) = delete;

  private:
    std::string Name, Saved;
    bool Was = false;
};
