"""The faults of the faulty_jov fixture and the verdict each must earn.

Shared by the fault tests and the soak script. The order of MODES is the
fixture's own (its all_modes array): the seeded pick indexes into it.
"""

CHECKS = (
    "message_file_body_accepted",
    "positional_mangled_body_rejected",
    "stdin_body_accepted",
)

# The fixture's number for each check, as in its enum.
CHECK_INDEX = {
    "stdin_body_accepted": 0,
    "message_file_body_accepted": 1,
    "positional_mangled_body_rejected": 2,
}

MODES = (
    "proper", "segfault", "abort", "close_early", "exit_before_input",
    "flood", "grandchild", "delete_home", "readonly_home", "escape_links",
    "bad_utf8", "accept_all", "silent_ok", "close_stdout", "close_stderr",
    "reject_all", "sleep", "deep_tree", "swap_dir", "swap_exchange",
    "flood_escapes",
)

# Whether each check passes under each fault: (stdin, message file, positional).
_VERDICTS = {
    "proper": (True, True, True),
    # The sound marker is written before the crash: only the positional
    # check, which wants a non-zero exit, still passes.
    "segfault": (False, False, True),
    "abort": (False, False, True),
    "close_early": (False, False, False),
    "exit_before_input": (True, True, True),
    "flood": (True, True, True),
    "grandchild": (True, True, True),
    "delete_home": (True, True, True),
    "readonly_home": (True, True, True),
    "escape_links": (True, True, True),
    "bad_utf8": (True, True, True),
    "accept_all": (True, True, False),
    "silent_ok": (False, False, False),
    "close_stdout": (True, True, True),
    # Standard error carries every marker the checks look for.
    "close_stderr": (False, False, False),
    "reject_all": (False, False, True),
    "sleep": (True, True, True),
    "deep_tree": (True, True, True),
    "swap_dir": (True, True, True),
    "swap_exchange": (True, True, True),
    # Floods output that every report must escape, then rejects every body.
    "flood_escapes": (False, False, True),
}


def passes(mode, check):
    stdin_ok, file_ok, positional_ok = _VERDICTS[mode]
    return {
        "stdin_body_accepted": stdin_ok,
        "message_file_body_accepted": file_ok,
        "positional_mangled_body_rejected": positional_ok,
    }[check]


_MASK = (1 << 64) - 1


def pick_mode(seed, check, choices=MODES):
    """The fault that the fixture picks for `check` under FAULTY_JOV_SEED,
    from `choices` (FAULTY_JOV_MODES, in its order)."""
    z = (seed + 0x9E3779B97F4A7C15 * (CHECK_INDEX[check] + 1)) & _MASK
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & _MASK
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & _MASK
    z ^= z >> 31
    return choices[z % len(choices)]
