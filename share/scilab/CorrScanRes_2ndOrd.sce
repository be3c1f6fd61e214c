// Time-domain removal of a periodic disturbance from a scan line, for Vovizid's notch filter.
//
// Arguments (after -args): Cols Folder DataFile
//   DataFile holds Cols lines: time (s) TAB signal value, at equal time steps.
// Writes Folder/FunctPoints_3.txt: the corrected signal, one value per line.
//
// The disturbance is taken as the response of a second-order system: a sinusoid whose amplitude
// may ring down, offset + exp(-d t) (a cos(2 pi f t) + b sin(2 pi f t)). Its frequency starts at
// the strongest narrow line of the Hann-windowed spectrum; frequency and decay are then refined
// in turn by golden-section searches of the least-squares residual, and the fitted oscillation
// is subtracted (the offset stays). Any fault in the arguments or the data ends the script with an
// error (exit status 1).

function [residual, part] = fitOscillation(t, x, f, d)
    envelope = exp(-d * t);
    m = [ones(t), envelope .* cos(2 * %pi * f * t), envelope .* sin(2 * %pi * f * t)];
    c = m \ x;
    part = m(:, 2:3) * c(2:3);
    residual = sum((x - m * c).^2);
endfunction

// Minimises the residual over f (which = 1) or d (which = 2) between lo and hi.
function best = goldenSearch(t, x, f, d, which, lo, hi)
    g = (sqrt(5) - 1) / 2;
    p = hi - g * (hi - lo);
    q = lo + g * (hi - lo);
    for step = 1:60
        if which == 1 then
            rp = fitOscillation(t, x, p, d); rq = fitOscillation(t, x, q, d);
        else
            rp = fitOscillation(t, x, f, p); rq = fitOscillation(t, x, f, q);
        end
        if rp <= rq then
            hi = q; q = p; p = hi - g * (hi - lo);
        else
            lo = p; p = q; q = lo + g * (hi - lo);
        end
    end
    best = (lo + hi) / 2;
endfunction

all_args = sciargs();
first = find(all_args == "-args");
if first == [] then
    error("Usage: scilab-cli -f CorrScanRes_2ndOrd.sce -args Cols Folder DataFile");
end
a = all_args(first + 1:$);
if size(a, "*") <> 3 then
    error(msprintf("3 arguments expected, %d given.", size(a, "*")));
end
cols = strtod(a(1));
folder = a(2);
dataFile = a(3);
if isnan(cols) | cols < 4 | cols <> round(cols) then
    error("Cols must be a whole number of at least 4: " + a(1));
end
if ~isdir(folder) then
    error("The folder " + folder + " does not exist.");
end
if ~isfile(dataFile) then
    error("The data file " + dataFile + " does not exist.");
end

data = fscanfMat(dataFile);
if size(data, 1) <> cols | size(data, 2) <> 2 then
    error(msprintf("The data file must hold %d lines of two columns.", cols));
end
if or(isnan(data)) | or(isinf(data)) then
    error("The data file holds a value that is not a number.");
end
t = data(:, 1) - data(1, 1);
signal = data(:, 2);
dt = t(2) - t(1);
if dt <= 0 then
    error("The times must rise.");
end
n = cols;
span = n * dt;

// Start: the strongest narrow line of the Hann-windowed spectrum, zero frequency left out. A line
// stands at least LineContrast times above the median of the bins on either side of it (past its
// main lobe); the topography's content, strong at the lowest frequencies and falling from there,
// does not. Without such a line, the strongest bin.
x = signal - mean(signal);
hann = 0.5 - 0.5 * cos(2 * %pi * (0:n - 1)' / n);
spectrum = abs(fft(x .* hann));
half = floor(n / 2);
LineContrast = 10;
Around = 8;
SideBins = 4;
score = zeros(half, 1);
for b = 2:half
    below = max(2, b - Around):b - 2;
    above = b + 2:min(half, b + Around);
    if size(below, "*") >= SideBins & size(above, "*") >= SideBins then
        background = max(median(spectrum(below)), median(spectrum(above)));
        if spectrum(b) > LineContrast * background then
            score(b) = spectrum(b);
        end
    end
end
if max(score) > 0 then
    [peak, b] = max(score);
else
    [peak, b] = max(spectrum(2:half));
    b = b + 1;
end
k = b - 1;
binWidth = 1 / span;
f = k * binWidth;
d = 0;
for pass = 1:3
    f = goldenSearch(t, x, f, d, 1, max(f - binWidth, binWidth / 2), f + binWidth);
    d = goldenSearch(t, x, f, d, 2, 0, 20 / span);
end
// A decay the search left at its lower end is a steady sinusoid.
if fitOscillation(t, x, f, 0) <= fitOscillation(t, x, f, d) then
    d = 0;
end
[residual, part] = fitOscillation(t, x, f, d);
corrected = signal - part;

out = mopen(folder + "/FunctPoints_3.txt", "wt");
mfprintf(out, "%.15g\n", corrected);
mclose(out);
