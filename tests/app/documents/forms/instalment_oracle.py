#!/usr/bin/python3
"""Due dates of a document's instalments, from the calendar.

Reads lines "date d1 dn n payday" (ISO date, days to the first instalment, days between the
others, number of instalments, the partner's payday or 0) and prints, for each, the due dates
separated by blanks. With a payday the target day is the payday, or the last day of the computed
date's month when that month is shorter; the date then moves forward a day at a time until its
day of the month is the target.
"""
import calendar
import datetime
import sys


def due_dates(start, d1, dn, n, payday):
    out = []
    for i in range(1, n + 1):
        d = start + datetime.timedelta(days=d1 + dn * (i - 1))
        if payday:
            target = min(payday, calendar.monthrange(d.year, d.month)[1])
            while d.day != target:
                d += datetime.timedelta(days=1)
        out.append(d.isoformat())
    return out


for line in sys.stdin:
    if not line.strip():
        continue
    date, d1, dn, n, payday = line.split()
    print(" ".join(due_dates(datetime.date.fromisoformat(date), int(d1), int(dn), int(n), int(payday))))
