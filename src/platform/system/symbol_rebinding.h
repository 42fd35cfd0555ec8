#pragma once

#include <QString>

// A process-wide table of named entry points that can be looked up and rebound at start-up, so a
// function can be replaced for every caller at once without touching the callers. Platform functions
// that the program may want to intercept (the audio-session property calls) are published here under
// their names and always called through it.
namespace sys {

using AnyFunction = void (*)();

// Publishes `function` under `name` unless something is bound there already.
void registerSymbol(const char *name, AnyFunction function);

// The function currently bound to `name`, or nullptr when nothing is.
AnyFunction lookupSymbol(const char *name);

struct Rebinding
{
    const char *name;
    AnyFunction replacement;
    AnyFunction *replaced; // receives the previous binding; may be nullptr
};

// Rebinds each name to its replacement, handing back what was bound before. Names that are not
// published are skipped. Answers how many names were rebound.
int rebindSymbols(const Rebinding *rebindings, int count);

template <typename F>
F lookupSymbolAs(const char *name)
{
    return reinterpret_cast<F>(lookupSymbol(name));
}

} // namespace sys
