"""Reading the checker's console report."""


def failure_texts(report):
    """Each failed check's section of a console report (text), by name."""
    sections, current = {}, None
    for line in report.splitlines():
        if line.startswith("---- ") and line.endswith(" stdout ----"):
            current = line[5:-len(" stdout ----")]
            sections[current] = []
        elif line == "failures:" or line.startswith("test result:"):
            current = None
        elif current is not None:
            sections[current].append(line)
    return {k: "\n".join(v) for k, v in sections.items()}
