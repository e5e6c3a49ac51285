"""What vantrel-exports --compare must print for two readings of a DLL's
exports, worked out plainly: the tests' reference, whatever reads the
exports (pefile, or the command's own rows)."""


def expected_comparison(old, new):
    """--compare's lines and exit code. Each reading is (named, unnamed,
    ordinals): named maps each name to its first (ordinal, forwarder) in
    name table order, unnamed lists the ordinal-only exports' ordinals, and
    ordinals holds every export's. Names in byte order, then the
    ordinal-only exports; one is kept while NEW has any export at its
    ordinal."""
    (old_named, old_unnamed, old_ordinals), (new_named, new_unnamed, new_ordinals) = old, new
    lines, kept = [], True
    for name in sorted(set(old_named) | set(new_named)):
        if name not in new_named:
            lines.append(b"removed\t%s\t%d" % (name, old_named[name][0]))
            kept = False
        elif name not in old_named:
            lines.append(b"added\t%s\t%d" % (name, new_named[name][0]))
        else:
            (was, was_forwarder), (now, now_forwarder) = old_named[name], new_named[name]
            if was != now:
                lines.append(b"ordinal\t%s\t%d\t%d" % (name, was, now))
                kept = False
            if was_forwarder != now_forwarder:
                lines.append(b"forwarder\t%s\t%s\t%s" % (name, was_forwarder, now_forwarder))
    removed = [ordinal for ordinal in old_unnamed if ordinal not in new_ordinals]
    kept = kept and not removed
    lines += [b"removed\t\t%d" % ordinal for ordinal in removed]
    lines += [b"added\t\t%d" % ordinal for ordinal in new_unnamed if ordinal not in old_ordinals]
    return lines, 0 if kept else 1
