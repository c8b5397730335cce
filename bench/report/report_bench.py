#!/usr/bin/env python3
"""The reading report over 20,000 meters: how long flashtool takes to write it and how long the
distribution's Chromium takes to render its pages (each run's wall time less that of an empty
page), for the meters spread over 100 districts and all in one district. A screenshot of a
district page is left in the work folder."""
import argparse, csv, os, subprocess, time

p = argparse.ArgumentParser()
p.add_argument("--flashtool", required=True)
p.add_argument("--demo", required=True)
p.add_argument("--work", required=True)
p.add_argument("--chromium", default="/usr/bin/chromium")
a = p.parse_args()
os.makedirs(a.work, exist_ok=True)

def header(name):
    with open(os.path.join(a.demo, name + ".csv"), encoding="utf-8") as f:
        return next(csv.reader(f)), next(csv.reader(f))

def tables(districts, boxes_each, meters_each, folder):
    os.makedirs(folder, exist_ok=True)
    (tqk_head, _), (bxk_head, bxk_row), (dfk_head, dfk_row) = header("tqk"), header("bxk"), header("dfk")
    tqk, bxk, dfk = [], [], []
    for d in range(districts):
        number, name = "33%08d" % (d + 1), "生成%d号台区" % (d + 1)
        tqk.append([number, name, str(len(bxk) + 1), str(boxes_each)])
        for b in range(boxes_each):
            read_box = (d + b) % 3 != 0
            row = list(bxk_row)
            row[:8] = ["%04d%04d" % (d + 1, b + 1), name, number, str(meters_each), row[4], str(len(dfk) + 1),
                       "生成路%d号" % (b + 1), "1" if b % 2 else "0"]
            row[8:11] = (["090620", "08%02d%02d" % (b // 60 % 60, b % 60), "1" if b % 7 == 0 else ""]
                         if read_box else ["", "", ""])
            bxk.append(row)
            for m in range(meters_each):
                row = list(dfk_row)
                start = 1000 + m
                row[0] = "1" if read_box and m % 4 else "0"
                row[1], row[3], row[5] = "%010d" % (len(dfk) + 1), str(start), str(start + 150 + m % 90)
                row[6], row[9], row[23] = str(150 + m % 90), "%02d" % (m + 1), "33%011d" % (len(dfk) + 1)
                dfk.append(row)
    for name, head, rows in (("tqk", tqk_head, tqk), ("bxk", bxk_head, bxk), ("dfk", dfk_head, dfk)):
        with open(os.path.join(folder, name + ".csv"), "w", encoding="utf-8", newline="") as f:
            csv.writer(f, lineterminator="\n").writerows([head] + rows)
    return [os.path.join(folder, n + ".csv") for n in ("tqk", "bxk", "dfk")]

def render(page, shot=None):
    shot = shot or os.path.join(a.work, "render.png")
    cmd = [a.chromium, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--user-data-dir=" + os.path.join(a.work, "profile"),
           "--hide-scrollbars", "--force-device-scale-factor=1", "--window-size=1200,1000",
           "--screenshot=" + shot, "file://" + page]
    if os.geteuid() == 0:
        cmd.insert(1, "--no-sandbox")
    took = []
    for _ in range(3):  # the least of three: the machine's other work only ever adds
        begin = time.monotonic()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        took.append(time.monotonic() - begin)
    return min(took)

empty = os.path.join(a.work, "empty.html")
with open(empty, "w") as f:
    f.write("<!DOCTYPE html><html><body></body></html>\n")
render(empty)  # the profile made once
baseline = render(empty)
print("chromium start and screenshot of an empty page: %.2f s" % baseline)
for districts, boxes, meters in ((100, 10, 20), (1, 1000, 20)):
    name = "d%d" % districts
    image, folder = os.path.join(a.work, name + ".img"), os.path.join(a.work, name)
    subprocess.run([a.flashtool, "create", image], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([a.flashtool, "import", image] + tables(districts, boxes, meters, folder + "-tables"), check=True,
                   stdout=subprocess.DEVNULL)
    html = os.path.join(a.work, name + ".html")
    begin = time.monotonic()
    subprocess.run([a.flashtool, "report", image, "--html", html], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    took = time.monotonic() - begin
    pages = os.listdir(os.path.join(a.work, name))
    largest = max(pages, key=lambda p: os.path.getsize(os.path.join(a.work, name, p)))
    print("%d districts of %d meters: report %.2f s, overview %d kB, %d pages, the largest %s of %d kB" % (
        districts, boxes * meters, took, os.path.getsize(html) // 1024, len(pages), largest,
        os.path.getsize(os.path.join(a.work, name, largest)) // 1024))
    print("  render of the overview: %.2f s" % (render(html) - baseline))
    for page in sorted({"district-1.html", largest}):
        shot = os.path.join(a.work, name + "-" + page.replace(".html", ".png"))
        print("  render of %s: %.2f s (screenshot %s)" % (
            page, render(os.path.join(a.work, name, page), shot) - baseline, shot))
