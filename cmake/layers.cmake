# The folders of src/ from the bottom layer to the top, and per folder the
# folders below it whose headers it may include. A folder may use only
# folders named before it here, so the graph has no cycle; each library
# links exactly the libraries of the folders it uses.
set(KORVEL_FOLDERS core hbook optics charge reactions matter results run)
set(KORVEL_USES_core "")
set(KORVEL_USES_hbook "")
set(KORVEL_USES_optics core)
set(KORVEL_USES_charge core)
set(KORVEL_USES_reactions core)
set(KORVEL_USES_matter core reactions)
set(KORVEL_USES_results core hbook)
set(KORVEL_USES_run core optics charge reactions matter results)
