// Charge-state element (type code 24): a new number of bound electrons for
// the ray, drawn from the fractions of the deck or from the equilibrium
// distribution behind a stripper, and the ray's charge-state pattern index.
#pragma once

#include <vector>

#include "core/elements.h"
#include "core/ray.h"

// Handler of the charge-state element at position i_element. Record: slot 1
// count c (c < 0: equilibrium card), slot 2 first electron number (c >= 0)
// or stripper nuclear charge (c < 0), slots 3 .. 2 + c the fractions (parts
// of 1). Reads ray entries 5 (MeV/u) and 8 (Z), writes entry 9 (electrons);
// i_primcharge is not used. One prn draw for a list of two or more states
// (first electron number >= 0) and for an equilibrium card above 30 MeV/u,
// none otherwise. i_error = 1 when the draw lies beyond the listed fractions
// (the ray is lost, 0 electrons), else 0. i_chpos becomes
// (i_chpos - 1) * i_chargemax + electrons + 1, also for a lost ray.
// Returns 0, or -44 after a message naming the element when the ion's
// nuclear charge lies outside 1 to 120 (equilibrium card) or the drawn
// electron number exceeds it.
int charge(int i_element, const ElementData& d_data, Ray& d_teilchen, int i_primcharge, int i_chargemax,
           int& i_chpos, int& i_error);

// Set-up check of a charge-state record at position i_element against one
// nuclide that reaches it, fragment-table entry `fragment` (0: the beam) of
// nuclear charge z: a list of states whose last state with a fraction above 0
// has more electrons than z is refused with a message naming the element,
// the nuclide and that electron number (states with a fraction of 0 are
// never drawn).
// Returns true when the record is usable for that nuclide.
bool charge_check(int i_element, const ElementRecord& rec, int fragment, int z);

// Set-up check of every charge-state element up to the end element against
// the ions that reach it when the fragment-table entries first .. last are
// tracked (nuclear charges i_z_all): the beam (entry 0) up to the target;
// behind the target the entry's own nuclide (entry 0 crosses it as the
// beam); behind a reaction target the product of the first channel naming
// the entry. Returns false when an element is refused (each with its message).
bool charge_check_reaching(const std::vector<int>& i_data, const ElementData& d_data,
                           const std::vector<int>& i_z_all, int first, int last);
