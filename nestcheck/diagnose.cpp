#include "diagnose.h"

#include "alternatives.h"
#include "sarif.h"

#include <new>
#include <string_view>

file_outcome diagnose_file(const input_file& file, file_sink& sink)
{
    return diagnose_file_with(file, sink, {});
}

namespace {

// What the handler says of a file it could not read.
struct file_trouble {
    file_sink& sink;
    std::string_view name;

    file_outcome say(std::string_view what) const
    {
        tell(sink, name, what);
        return file_outcome::trouble;
    }
    // A file read beside others whose memory runs out is read again alone;
    // else it is said.
    file_outcome out_of_memory(const text_input& in) const
    {
        return memory_ran_out(sink, in.regular) ? file_outcome::trouble : say("out of memory");
    }
};

std::string_view name_of(const input_file& file, const check_settings& settings)
{
    return file.standard_input ? settings.stdin_name : std::string_view(file.name);
}

} // namespace

file_outcome diagnose_file_with(const input_file& file, file_sink& sink, const check_settings& settings)
{
    const file_trouble trouble{sink, name_of(file, settings)};
    text_input in;
    if (!open_text(in, file, carriage_returns::left_in))
        return in.no_buffer ? trouble.out_of_memory(in) : trouble.say("cannot open");
    return diagnose_text(in, file, sink, settings);
}

file_outcome diagnose_text(text_input& in, const input_file& file, file_sink& sink,
                           const check_settings& settings)
{
    const scan_kernel kernel = sink.kernel;
    const std::string_view name = name_of(file, settings);
    const file_trouble said{sink, name};
    auto trouble = [&](std::string_view what) { return said.say(what); };
    auto read_trouble = [&] { return trouble(in.changed ? "changed while read" : "read error"); };
    // Most files pair: the block path says so at the speed of a count. Only
    // a file that does not is read again, slowly, for where; a pipe cannot
    // be read again and takes the slow path at once.
    block_verdict verdict = block_verdict::read_fully;
    if (in.regular) {
        // A large file on several threads, where the parts can say.
        const bool in_slices =
            !file.standard_input && worth_slicing(slice_plan{}, sink.jobs, in.size_at_open);
        const std::optional<block_verdict> sliced =
            in_slices ? pairs_in_slices(in, sink.jobs, kernel) : std::nullopt;
        // Where reading at an offset moved the file's place (Windows), the
        // pass in one piece starts again from the text's start.
        if (in_slices && !sliced && !rewind_text(in, carriage_returns::left_in))
            return read_trouble();
        verdict = sliced ? *sliced : pairs_in_order(in, kernel);
        if (read_failed(in))
            return read_trouble();
        if (verdict == block_verdict::pairs)
            return file_outcome::clean;
        if (!rewind_text(in, carriage_returns::dropped))
            return read_trouble();
    }
    try {
        bracket_text text;
        collect_brackets(in, text);
        pair_as_compiled(text);
        if (read_failed(in))
            return read_trouble();
        diagnosis d;
        find_faults(text, d);
        if (settings.sarif != nullptr) {
            // The run's one log takes each file's results in the run's order.
            sarif_log part;
            add_results(part, name, text, d);
            later(sink, [log = settings.sarif, part = std::move(part)] { join_results(*log, part); });
        } else
            write_faults(sink.out, name, text, d);
        if (d.faults != 0 || !text.literal_faults.empty() || text.search_cut_short != 0)
            return file_outcome::faults;
        // Both readings follow the same rules: a text that one finds
        // unpaired and the other does not is this program's fault, never
        // a clean file; but for a file that changed between them and kept
        // its size, which the block pass, read again, then says otherwise.
        // Brackets set aside (a marker, alternatives) or left out with the
        // text no compiler reads are the only way for the full reading to
        // pair what the block pass did not.
        if (verdict == block_verdict::does_not_pair && text.set_aside == 0 && text.skipped == 0) {
            if (!rewind_text(in, carriage_returns::left_in) || pairs_in_order(in, kernel) != verdict ||
                in.changed)
                return trouble("changed while read");
            return trouble("internal error: the brackets do not pair, but no fault was found");
        }
        return file_outcome::clean;
    } catch (const std::bad_alloc&) {
        return said.out_of_memory(in);
    }
}
