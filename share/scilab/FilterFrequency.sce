// Notch filter on a line spectrum, for Vovizid's notch filter window.
//
// Arguments (after -args): Cols LineRate Bandwidth NotchFreq Folder DataFile
//   DataFile holds one line per frequency bin: frequency (Hz) TAB amplitude.
// Writes Folder/FunctPoints.txt, one line per bin: frequency TAB amplitude TAB filtered amplitude,
// where the filtered amplitude is the amplitude times the gain of a second-order notch
//   |H(f)| = |f0^2 - f^2| / |f0^2 - f^2 + i f B|
// at f0 = NotchFreq with bandwidth B (zero exactly at f0, one far from it).
// Any fault in the arguments or the data ends the script with an error (exit status 1).

function v = numberArgument(text, name)
    v = strtod(text);
    if isnan(v) | isinf(v) then
        error(msprintf("%s is not a number: %s", name, text));
    end
endfunction

all_args = sciargs();
first = find(all_args == "-args");
if first == [] then
    error("Usage: scilab-cli -f FilterFrequency.sce -args Cols LineRate Bandwidth NotchFreq Folder DataFile");
end
a = all_args(first + 1:$);
if size(a, "*") <> 6 then
    error(msprintf("6 arguments expected, %d given.", size(a, "*")));
end
cols = numberArgument(a(1), "Cols");
lineRate = numberArgument(a(2), "LineRate");
bandwidth = numberArgument(a(3), "Bandwidth");
notchFreq = numberArgument(a(4), "NotchFreq");
folder = a(5);
dataFile = a(6);
if cols < 4 | cols <> round(cols) then
    error("Cols must be a whole number of at least 4.");
end
if lineRate <= 0 then
    error("LineRate must be above 0.");
end
if bandwidth <= 0 then
    error("Bandwidth must be above 0.");
end
if notchFreq < 0 then
    error("NotchFreq must not be negative.");
end
if ~isdir(folder) then
    error("The folder " + folder + " does not exist.");
end
if ~isfile(dataFile) then
    error("The data file " + dataFile + " does not exist.");
end

data = fscanfMat(dataFile);
if size(data, 1) < 2 | size(data, 2) <> 2 then
    error("The data file must hold two columns of at least two lines.");
end
if or(isnan(data)) | or(isinf(data)) then
    error("The data file holds a value that is not a number.");
end

f = data(:, 1);
amplitude = data(:, 2);
d = notchFreq^2 - f.^2;
gain = abs(d) ./ abs(d + %i * f * bandwidth);
// A zero denominator only happens at f = f0 = 0: that bin is removed.
gain(isnan(gain)) = 0;
filtered = amplitude .* gain;

out = mopen(folder + "/FunctPoints.txt", "wt");
mfprintf(out, "%.15g\t%.15g\t%.15g\n", f, amplitude, filtered);
mclose(out);
