/* The native rounding helpers of the script benchmarks as a Lua 5.4 C module, so the Lua side calls a
   native vxRound as the engine's side does. The interpreter exports its C API; the few calls used here
   are declared by hand, so no development headers are needed (Lua 5.4: lua_Number is double,
   lua_Integer is long long). */
#include <math.h>

typedef struct lua_State lua_State;
typedef int (*lua_CFunction)(lua_State*);
extern int lua_gettop(lua_State*);
extern double lua_tonumberx(lua_State*, int, int*);
extern long long lua_tointegerx(lua_State*, int, int*);
extern void lua_pushnumber(lua_State*, double);
extern void lua_pushcclosure(lua_State*, lua_CFunction, int);
extern void lua_createtable(lua_State*, int, int);
extern void lua_setfield(lua_State*, int, const char*);

/* 10 ^ n as the interpreter computes it (a square for the exponent 2, pow otherwise). */
static double Pow10(long long n) { return n == 2 ? 100.0 : pow(10.0, (double)n); }

static long long Digits(lua_State* L) {
    int ok = 0;
    const long long d = lua_gettop(L) >= 2 ? lua_tointegerx(L, 2, &ok) : 0;
    return ok ? d : 2;
}

/* Half away from zero on the magnitude, with the nudge of the delivered scripts' vxRound. */
static int RoundNudged(lua_State* L) {
    const double x = lua_tonumberx(L, 1, 0), f = Pow10(Digits(L));
    const double y = fabs(x) * f;
    const double r = floor(y + 0.5 + y * 5.5e-16) / f;
    lua_pushnumber(L, x < 0 ? -r : r);
    return 1;
}

/* Plain half away from zero. */
static int RoundPlain(lua_State* L) {
    const double x = lua_tonumberx(L, 1, 0), f = Pow10(Digits(L));
    const double y = x * f;
    lua_pushnumber(L, (y < 0 ? -floor(-y + 0.5) : floor(y + 0.5)) / f);
    return 1;
}

int luaopen_vxround(lua_State* L) {
    lua_createtable(L, 0, 2);
    lua_pushcclosure(L, RoundNudged, 0);
    lua_setfield(L, -2, "nudged");
    lua_pushcclosure(L, RoundPlain, 0);
    lua_setfield(L, -2, "plain");
    return 1;
}
