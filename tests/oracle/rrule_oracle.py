# The independent side of the recurrence check: Debian's python3-dateutil
# answers each case the engine's check writes, one JSON line in, one out.
# A case: {"rule", "start", "ws", "we", "exdates"}, instants as whole seconds
# since the epoch; the answer: the occurrence starts inside [ws, we].
import json
import sys
from datetime import datetime, timedelta, timezone

import dateutil
from dateutil.rrule import rrulestr

WANTED = "2.8.2"
EPOCH = datetime(1970, 1, 1, tzinfo=timezone.utc)


def at(seconds):
    return EPOCH + timedelta(seconds=seconds)


def main():
    if dateutil.__version__ != WANTED:
        print(json.dumps({"error": "dateutil %s, not %s" % (dateutil.__version__, WANTED)}), flush=True)
        return 3
    print(json.dumps({"version": dateutil.__version__}), flush=True)
    out = sys.stdout
    for line in sys.stdin:
        case = json.loads(line)
        rules = rrulestr("RRULE:" + case["rule"], dtstart=at(case["start"]), forceset=True, compatible=True)
        for x in case["exdates"]:
            rules.exdate(at(x))
        found = rules.between(at(case["ws"]), at(case["we"]), inc=True)
        out.write(json.dumps([int((t - EPOCH).total_seconds()) for t in found]) + "\n")
    out.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
